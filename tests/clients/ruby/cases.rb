# cases.rb GROUP - Ruby's ODBC binding (Debian's ruby-odbc, its narrow module
# odbc) through iODBC and the driver, run as the README says
# (LD_PRELOAD=libiodbc.so.2), in groups of cases (ClientTierTest runs each
# group against a server of its own). KYVO_CONNECTION is the docs' connection
# string ("DSN=Sales;PWD=..."), KYVO_DATABASE the server's database file,
# which sqlite3 reads to judge what was written, KYVO_DRIVER the driver this
# build made. The report: "ok NAME", or
# "not ok NAME" and indented lines that say why, a line a case, then
# "end: N cases, F failed".
require 'odbc'
require 'open3'

LOGIN = ENV.fetch('KYVO_CONNECTION')
DATABASE = ENV.fetch('KYVO_DATABASE')

# ---------------------------------------------------------------------------
# Judging.

# Every row of a query on the server's file, read by sqlite3 itself: a list
# of rows, each a list of its columns as text.
def file_rows(sql)
  out, err, status = Open3.capture3('sqlite3', '-readonly', '-batch', '-ascii', DATABASE, sql)
  raise "sqlite3: #{err}" unless status.success?
  out.force_encoding('UTF-8').split("\x1e", -1)[0...-1].map { |row| row.split("\x1f", -1) }
end

def cut(text)
  text.length > 300 ? "#{text[0, 300]}... (#{text.length} characters)" : text
end

$problems = []

def expect(what, got, want)
  return if got == want
  $problems << "#{what}: got #{cut(got.inspect)}, want #{cut(want.inspect)}"
end

# Runs the block and returns the error it raised, or nil.
def raised
  yield
  nil
rescue StandardError => e
  e
end

def connect(text = LOGIN)
  db = ODBC::Database.new
  db.drvconnect(text)
  db
end

def with_connection(text = LOGIN)
  db = connect(text)
  yield db
ensure
  db&.disconnect
end

# A statement's rows, dropped after.
def rows_of(db, sql, *params)
  statement = db.run(sql, *params)
  statement.fetch_all || []
ensure
  statement&.drop
end

def make_ids(db, table, count)
  db.do("CREATE TABLE #{table} (id INTEGER PRIMARY KEY)")
  db.do("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < #{count}) " \
        "INSERT INTO #{table} SELECT x FROM c")
end

# ---------------------------------------------------------------------------
# The docs' lines.

# 100 short values, then 50 longer ones: a text column's display size is
# its longest value in the first page (DefaultPageSize rows, 100).
LONG_TEXT = ('é' * 150) + ('z' * 150)

def make_long_values(db)
  db.do('CREATE TABLE lv (id INTEGER PRIMARY KEY, t TEXT)')
  db.do('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150) ' \
        "INSERT INTO lv SELECT x, CASE WHEN x <= 100 THEN 'short' ELSE ? END FROM c", LONG_TEXT)
end

DOCS = [
  ["connects with the docs' string through iODBC, and through SQLConnect", lambda do |_|
    with_connection do |db|
      expect('a query', rows_of(db, "SELECT 'ok'"), [['ok']])
      maps = File.read('/proc/self/maps')
      expect('libiodbc.so.2 loaded', maps.include?('/libiodbc.so.2'), true)
      expect("this build's driver loaded", maps.include?(ENV.fetch('KYVO_DRIVER')), true)
    end
    password = LOGIN[/PWD=([^;]*)/, 1]
    db = ODBC.connect('Sales', nil, password)
    expect('ODBC.connect', rows_of(db, 'SELECT 1'), [[1]])
    db.disconnect
  end],
  ['without libiodbc.so.2 loaded first, every connection fails with "Cannot allocate SQLHENV"', lambda do |_|
    script = 'require "odbc"; begin; ODBC::Database.new.drvconnect(ENV["KYVO_CONNECTION"]); ' \
             'puts "connected"; rescue => e; puts e.message; end'
    environment = { 'LD_PRELOAD' => ENV['LD_PRELOAD'].to_s.split.reject { |l| l.include?('libiodbc') }.join(' ') }
    out, = Open3.capture2(environment, 'ruby', '-e', script)
    expect('connection', out, "INTERN (0) [RubyODBC]Cannot allocate SQLHENV\n")
  end],
  ['with DefaultPageSize at least the rows, every later, longer value reads whole', lambda do |_|
    stored = file_rows('SELECT t FROM lv ORDER BY id').map(&:first)
    expect('stored', stored[99, 2], ['short', LONG_TEXT])
    with_connection("#{LOGIN};DefaultPageSize=1000000") do |db|
      read = rows_of(db, 'SELECT t FROM lv ORDER BY id').map { |row| row[0].force_encoding('UTF-8') }
      expect('fetch_all', read, stored)
    end
  end],
  ['db.cursortype= after prepare reaches the statement, which scrolls; the statement\'s own is refused (S1011)',
   lambda do |_|
     with_connection do |db|
       statement = db.prepare('SELECT id FROM lv WHERE id <= 5 ORDER BY id')
       error = raised { statement.cursortype = ODBC::SQL_CURSOR_STATIC }
       expect('statement.cursortype=', error&.message, 'S1011 (0) [iODBC][Driver Manager]Operation invalid at this time')
       db.cursortype = ODBC::SQL_CURSOR_STATIC
       statement.execute
       expect('cursortype', statement.cursortype, ODBC::SQL_CURSOR_STATIC)
       expect('last', statement.fetch_scroll(ODBC::SQL_FETCH_LAST), [5])
       expect('first', statement.fetch_first, [1])
       expect('third', statement.fetch_scroll(ODBC::SQL_FETCH_ABSOLUTE, 3), [3])
       expect('next', statement.fetch, [4])
       statement.drop
     end
   end],
]

# ---------------------------------------------------------------------------
# Parameters of every kind the binding sends, stored as sqlite3 has them,
# read back, and found again by a parameter of the same value.

BLOB = (0...(100 * 1024)).map { |i| (i * 7 + (i >> 8)) & 0xff }.pack('C*')

PARAMETERS = [
  # what, the column's type, the value sent, sqlite3's typeof and quote(), the binding's reading
  ['the largest integer it sends as one', 'INTEGER', 2**31 - 1, 'integer 2147483647', 2**31 - 1],
  ['an integer past 2^31, as text', 'INTEGER', '2147483649', 'integer 2147483649', 2_147_483_649],
  ['an integer past 2^53, as text', 'INTEGER', '9007199254740993', 'integer 9007199254740993', 9_007_199_254_740_993],
  ['the smallest integer, as text', 'BIGINT', '-9223372036854775808', 'integer -9223372036854775808', -2**63],
  ['a double', 'REAL', 0.1, 'real 0.1', 0.1],
  ['a double near the smallest', 'DOUBLE', -1.5e-300, 'real -1.5e-300', -1.5e-300],
  ['a decimal as text', 'DECIMAL(10,4)', '12345.6789', 'real 12345.6789', 12_345.6789],
  ['a decimal as text past a double', 'DECIMAL(30,20)', '3.14159265358979323846',
   'real 3.14159265358979311599e+00', 3.141592653589793],
  ['an ODBC::Date', 'DATE', ODBC::Date.new(2024, 2, 29), "text '2024-02-29'", ODBC::Date.new(2024, 2, 29)],
  ['a date as text', 'DATE', '2024-02-29', "text '2024-02-29'", ODBC::Date.new(2024, 2, 29)],
  ['an ODBC::TimeStamp', 'TIMESTAMP', ODBC::TimeStamp.new(2024, 2, 29, 13, 45, 56, 789_000_000),
   "text '2024-02-29 13:45:56.789'", ODBC::TimeStamp.new(2024, 2, 29, 13, 45, 56, 789_000_000)],
  ['nil', 'TEXT', nil, 'null NULL', nil],
  ['text beyond the BMP', 'TEXT', 'a😀é𝄞', "text 'a😀é𝄞'", 'a😀é𝄞'.b],
  # The binding reads binary columns as SQL_C_CHAR: their hexadecimal text.
  ['a 100 KB blob', 'BLOB', BLOB, "blob X'#{BLOB.unpack1('H*').upcase}'", BLOB.unpack1('H*').upcase],
].freeze

PARAMETER_CASES = PARAMETERS.each_with_index.map do |(what, type, value, stored, read), index|
  ["#{what} (#{type})", lambda do |_|
    table = "p#{index}"
    with_connection do |db|
      db.do("CREATE TABLE #{table} (v #{type})")
      db.do("INSERT INTO #{table} (v) VALUES (?)", value)
      expect('stored', file_rows("SELECT typeof(v) || ' ' || quote(v) FROM #{table}"), [[stored]])
      expect('read', rows_of(db, "SELECT v FROM #{table}"), [[read]])
      statement = db.prepare("SELECT count(*) FROM #{table} WHERE v IS ?")
      statement.execute(value)
      expect('found by value', statement.fetch_all, [[1]])
      statement.drop
    end
  end]
end

PARAMETER_CASES.push(
  ['an Integer past 2^31 is refused by the binding itself (RangeError), and nothing is stored', lambda do |_|
    with_connection do |db|
      db.do('CREATE TABLE pi (v INTEGER)')
      error = raised { db.do('INSERT INTO pi (v) VALUES (?)', 2**31) }
      expect('error', error.class, RangeError)
      expect('stored', file_rows('SELECT count(*) FROM pi'), [['0']])
    end
  end],
  # The binding puts each field of a Time as 2n+1 (a Ruby integer's tagged
  # form): 2024-02-29 13:45:56 arrives as month 5, day 59, and is refused;
  # 2000-01-01 00:00:00 arrives as 4001-03-03 01:01:01.
  ['a Time is sent wrong by the binding: refused (22008) or stored as another time', lambda do |_|
    with_connection do |db|
      db.do('CREATE TABLE pt (v TIMESTAMP)')
      error = raised { db.do('INSERT INTO pt (v) VALUES (?)', Time.utc(2024, 2, 29, 13, 45, 56)) }
      expect('error', error&.message&.slice(0, 5), '22008')
      db.do('INSERT INTO pt (v) VALUES (?)', Time.utc(2000, 1, 1, 0, 0, 0))
      expect('stored', file_rows('SELECT v FROM pt'), [['4001-03-03 01:01:01']])
    end
  end]
)

# ---------------------------------------------------------------------------
# A query that fails at row k: SQLite cannot compute that row. Every way the
# binding reads raises its error; none ends as if the result were whole.

ID_COUNT = 1100
FAILING_AT = [2, 10, 11, 100, 101, 1000, 1001].freeze

def failing_query(k)
  "SELECT CASE WHEN id = #{k} THEN abs(-9223372036854775808) ELSE id END FROM t ORDER BY id"
end

# Every way the binding reads a result: the rows it gives go to rows, and
# those handed over before the error of row k are counted (fetch_all hands
# over none, fetch_many(n) its whole batches).
READINGS = [
  ['fetch', ->(statement, rows) { while (row = statement.fetch) do rows << row end }, ->(k) { k - 1 }],
  ['fetch_hash', ->(statement, rows) { while (row = statement.fetch_hash) do rows << row.values end }, ->(k) { k - 1 }],
  ['each', ->(statement, rows) { statement.each { |row| rows << row } }, ->(k) { k - 1 }],
  ['fetch_all', ->(statement, rows) { rows.concat(statement.fetch_all || []) }, ->(_) { 0 }],
] + [1, 10, 100, 1000].map do |count|
  ["fetch_many(#{count})", ->(statement, rows) { while (some = statement.fetch_many(count)) do rows.concat(some) end },
   ->(k) { (k - 1) / count * count }]
end

FAILING_ROW = FAILING_AT.product(READINGS).map do |k, (way, read, handed)|
  ["failing at row #{k}, #{way}", lambda do |db|
    rows = []
    statement = nil
    error = raised do
      statement = db.run(failing_query(k))
      read.call(statement, rows)
    end
    statement&.drop
    expect('error', error&.message, "HY000 (1) General error:\ninteger overflow")
    expect('rows before it, in order', rows.each_with_index.all? { |row, i| row == [i + 1] }, true)
    expect('rows before it', rows.length, handed.call(k))
    expect('the connection goes on', rows_of(db, 'SELECT count(*) FROM t'), [[ID_COUNT]])
  end]
end

# ---------------------------------------------------------------------------
# A transaction with a statement that fails.

TRANSACTION = [
  ['a failing statement changes nothing; the transaction goes on, commits, and a rollback takes back', lambda do |_|
    with_connection do |db|
      db.do('CREATE TABLE k (id INTEGER PRIMARY KEY, note TEXT)')
      db.autocommit = false
      db.do("INSERT INTO k VALUES (1, 'kept')")
      error = raised { db.do("INSERT INTO k VALUES (1, 'twice')") }
      expect('error', error&.message, "HY000 (1555) General error:\nUNIQUE constraint failed: k.id")
      db.do('INSERT INTO k VALUES (?, ?)', 2, 'kept too')
      expect('before the commit', file_rows('SELECT count(*) FROM k'), [['0']])
      db.commit
      expect('committed', file_rows('SELECT id, note FROM k ORDER BY id'), [%w[1 kept], ['2', 'kept too']])

      db.do("INSERT INTO k VALUES (3, 'taken back')")
      error = raised { db.do('INSERT INTO nosuch VALUES (1)') }
      expect('error', error&.message, "HY000 (1) General error:\nno such table: nosuch")
      db.rollback
      expect('rolled back', file_rows('SELECT id FROM k ORDER BY id'), [['1'], ['2']])

      db.autocommit = true
      db.do("INSERT INTO k VALUES (4, 'after')")
      expect('after', file_rows('SELECT id FROM k ORDER BY id'), [['1'], ['2'], ['4']])
    end
  end],
  # The binding's transaction block ends with SQLEndTran and leaves
  # autocommit as it is: on, each statement of the block commits by itself.
  ['a transaction block that raises is rolled back whole with autocommit off, not with it on', lambda do |_|
    with_connection do |db|
      db.do('CREATE TABLE kb (id INTEGER PRIMARY KEY)')
      [[true, [['1']]], [false, []]].each do |autocommit, kept|
        db.autocommit = autocommit
        error = raised do
          db.transaction do |d|
            d.do('INSERT INTO kb VALUES (1)')
            d.do('INSERT INTO kb VALUES (1)')
          end
        end
        expect("error, autocommit #{autocommit}", error&.message,
               "HY000 (1555) General error:\nUNIQUE constraint failed: kb.id")
        expect("kept, autocommit #{autocommit}", file_rows('SELECT id FROM kb'), kept)
        db.do('DELETE FROM kb')
        db.commit
      end
      db.autocommit = true
      db.do('INSERT INTO kb VALUES (2)')
      expect('after', file_rows('SELECT id FROM kb'), [['2']])
      expect('read', rows_of(db, 'SELECT id FROM kb'), [[2]])
    end
  end],
].freeze

# ---------------------------------------------------------------------------

# Cases of one connection share it; the others make their own.
GROUPS = {
  'Docs' => { cases: DOCS, prepare: ->(db) { make_long_values(db) } },
  'Parameters' => { cases: PARAMETER_CASES },
  'FailingRow' => { cases: FAILING_ROW, prepare: ->(db) { make_ids(db, 't', ID_COUNT) } },
  'Transaction' => { cases: TRANSACTION },
}.freeze

group = GROUPS[ARGV[0]]
abort "no group #{ARGV[0]}: #{GROUPS.keys.join(', ')}" if group.nil?
$stdout.sync = true
shared = nil
if group[:prepare]
  shared = connect
  group[:prepare].call(shared)
end
failed = 0
group[:cases].each do |name, body|
  $problems = []
  begin
    body.call(shared)
  rescue StandardError => e
    $problems << "raised #{e.class}: #{e.message}\n#{e.backtrace.first(3).join("\n")}"
  end
  if $problems.empty?
    puts "ok #{name}"
  else
    failed += 1
    puts "not ok #{name}"
    $problems.each { |problem| puts problem.gsub(/^/, '  ') }
  end
end
shared&.disconnect
puts "end: #{group[:cases].length} cases, #{failed} failed"
exit(failed.zero? ? 0 : 1)
