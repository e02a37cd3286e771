// cases.js GROUP - Node's odbc package through iODBC and the driver, set up
// as docs/clients.md says, in groups of cases (ClientTierTest runs each group
// against a server of its own). KYVO_CONNECTION is the docs' connection
// string ("DSN=Sales;PWD=..."), KYVO_DATABASE the server's database file,
// which sqlite3 reads to judge what was written, KYVO_DRIVER the driver this
// build made; KYVO_NODE_ODBC_VERSION the version of the package pinned. The report: "ok NAME", or "not ok NAME" and
// indented lines that say why, a line a case, then "end: N cases, F failed".
'use strict';

const fs = require('fs');
const { execFileSync } = require('child_process');
const v8 = require('v8');
const vm = require('vm');
const odbc = require('odbc');

// A full collection on demand, to show that what the docs keep referenced
// stays alive whenever the collector runs.
v8.setFlagsFromString('--expose-gc');
const collect = vm.runInNewContext('gc');

const login = process.env.KYVO_CONNECTION;
const database = process.env.KYVO_DATABASE;

// ---------------------------------------------------------------------------
// Judging.

// Every row of a query on the server's file, read by sqlite3 itself: a list
// of rows, each a list of its columns as text.
function fileRows(sql) {
  const out = execFileSync('sqlite3', ['-readonly', '-batch', '-ascii', database, sql],
                           { encoding: 'utf8', maxBuffer: 1 << 26 });
  return out.split('\x1e').slice(0, -1).map((row) => row.split('\x1f'));
}

// A value as text that tells its kind: 12n, "12", 12, null, bytes:hex.
function show(value) {
  return JSON.stringify(value, (key, v) => {
    if (typeof v === 'bigint') return `${v}n`;
    if (v instanceof ArrayBuffer) return `bytes:${Buffer.from(v).toString('hex')}`;
    if (v && v.type === 'Buffer' && Array.isArray(v.data)) return `bytes:${Buffer.from(v.data).toString('hex')}`;
    return v;
  });
}

function cut(text) {
  return text.length > 300 ? `${text.slice(0, 300)}... (${text.length} characters)` : text;
}

let problems = [];

function expect(what, got, want) {
  const shownGot = show(got);
  const shownWant = show(want);
  if (shownGot !== shownWant) problems.push(`${what}: got ${cut(shownGot)}, want ${cut(shownWant)}`);
}

// The rows of a result as plain arrays (node's results carry more keys).
function plain(rows) {
  return rows.map((row) => Object.values(row));
}

// An error as "STATE message" of its first ODBC record, or its message.
function described(error) {
  if (error.odbcErrors && error.odbcErrors.length > 0) {
    return `${error.odbcErrors[0].state} ${error.odbcErrors[0].message}`;
  }
  return error.message;
}

// Runs body and returns the error it raised, or null.
async function raised(body) {
  try {
    await body();
    return null;
  } catch (error) {
    return error;
  }
}

async function withConnection(text, body) {
  const connection = await odbc.connect(text);
  try {
    return await body(connection);
  } finally {
    await connection.close();
  }
}

// A table t of the ids 1 to count.
async function makeIds(connection, table, count) {
  await connection.query(`CREATE TABLE ${table} (id INTEGER PRIMARY KEY)`);
  await connection.query(`WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ${count}) ` +
                         `INSERT INTO ${table} SELECT x FROM c`);
}

// Reads a cursor to its end (noData), the rows it gave in order, and the
// error that stopped it, if any.
async function readCursor(cursor) {
  const rows = [];
  let error = null;
  try {
    while (!cursor.noData) rows.push(...plain(await cursor.fetch()));
  } catch (caught) {
    error = caught;
  }
  await cursor.close();
  return { rows, error };
}

// ---------------------------------------------------------------------------
// The docs' lines.

// 100 short values, then 50 longer ones: a column's size is its longest
// value in the first page (DefaultPageSize rows, 100), a text's and a
// blob's.
const longText = 'é'.repeat(150) + 'z'.repeat(150);
const shortBlob = Buffer.from([0x11, 0x22]);
const longBlob = Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 7 + 3) & 0xff));

async function makeLongValues(connection) {
  await connection.query('CREATE TABLE lv (id INTEGER PRIMARY KEY, t TEXT, b BLOB)');
  await connection.query('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150) ' +
                         "INSERT INTO lv SELECT x, CASE WHEN x <= 100 THEN 'short' ELSE ? END, " +
                         'CASE WHEN x <= 100 THEN ? ELSE ? END FROM c', [longText, shortBlob, longBlob]);
}

const docs = [
  ["the pinned version connects with the docs' string, through iODBC and this build's driver", async () => {
    expect('version', require('odbc/package.json').version, process.env.KYVO_NODE_ODBC_VERSION);
    await withConnection(login, async (connection) => {
      expect('a query', plain(await connection.query("SELECT 'ok' AS v")), [['ok']]);
      const maps = fs.readFileSync('/proc/self/maps', 'utf8');
      expect('libiodbc.so.2 loaded', maps.includes('/libiodbc.so.2'), true);
      expect("unixODBC's libodbc.so.2 loaded", maps.includes('/libodbc.so.2'), false);
      expect("this build's driver loaded", maps.includes(process.env.KYVO_DRIVER), true);
    });
  }],
  ['with DefaultPageSize at least the rows, every later, longer value reads whole', async () => {
    const stored = fileRows('SELECT t FROM lv ORDER BY id').map((row) => row[0]);
    expect('stored', stored.slice(99, 101), ['short', longText]);
    await withConnection(`${login};DefaultPageSize=1000000`, async (connection) => {
      const sql = 'SELECT t FROM lv ORDER BY id';
      expect('query()', plain(await connection.query(sql)).map((row) => row[0]), stored);
      const read = await readCursor(await connection.query(sql, [], { cursor: true, fetchSize: 10 }));
      expect('cursor, fetchSize 10', read.rows.map((row) => row[0]), stored);
      expect('cursor error', read.error, null);
    });
  }],
  // Node copies a later, longer blob out of a slot of the first page's
  // size (past it, other memory): only the large page is tried.
  ['with DefaultPageSize at least the rows, every later, longer blob reads whole', async () => {
    const stored = fileRows('SELECT hex(b) FROM lv ORDER BY id').map((row) => row[0]);
    expect('stored', [stored[99], stored[100]], [shortBlob, longBlob].map((b) => b.toString('hex').toUpperCase()));
    const read = (rows) => rows.map((row) => Buffer.from(row[0]).toString('hex').toUpperCase());
    await withConnection(`${login};DefaultPageSize=1000000`, async (connection) => {
      const sql = 'SELECT b FROM lv ORDER BY id';
      expect('query()', read(plain(await connection.query(sql))), stored);
      for (const fetchSize of [1, 10]) {
        const cursor = await readCursor(await connection.query(sql, [], { cursor: true, fetchSize }));
        expect(`cursor, fetchSize ${fetchSize}`, read(cursor.rows), stored);
        expect('cursor error', cursor.error, null);
      }
    });
  }],
  // The docs' form: the Statement referenced until its cursor is closed,
  // a full collection after every fetch.
  ["a statement's cursor reads every row while its Statement is kept to the cursor's close", async () => {
    const stored = fileRows('SELECT id FROM lv ORDER BY id').map((row) => BigInt(row[0]));
    await withConnection(login, async (connection) => {
      for (let round = 0; round < 3; ++round) {
        const statement = await connection.createStatement();
        await statement.prepare('SELECT id FROM lv ORDER BY id');
        const cursor = await statement.execute({ cursor: true, fetchSize: 10 });
        const rows = [];
        try {
          while (!cursor.noData) {
            rows.push(...plain(await cursor.fetch()));
            collect();
          }
        } finally {
          await cursor.close();
          await statement.close();
        }
        expect(`round ${round}`, rows.map((row) => row[0]), stored);
      }
    });
  }],
  // Node's buffer holds 4 bytes a character of the display size: 20 bytes, 10 é.
  ['without it, a later, longer value is cut to the first page\'s size without a word', async () => {
    await withConnection(login, async (connection) => {
      const values = plain(await connection.query('SELECT t FROM lv ORDER BY id')).map((row) => row[0]);
      expect('rows', values.length, 150);
      expect('row 100', values[99], 'short');
      expect('row 101', values[100], longText.slice(0, 10));
    });
  }],
];

// ---------------------------------------------------------------------------
// Parameters of every kind Node sends, stored as sqlite3 has them, read back,
// and found again by a parameter of the same value.

const blob = Buffer.from(Array.from({ length: 100 * 1024 }, (_, i) => (i * 7 + (i >> 8)) & 0xff));

const parameters = [
  // what, the column's type, the value sent, sqlite3's typeof and quote(), Node's reading
  ['an integer past 2^31', 'INTEGER', 2 ** 31 + 1, 'integer 2147483649', 2147483649n],
  ['an integer -2^53, a number', 'INTEGER', -(2 ** 53), 'integer -9007199254740992', -9007199254740992n],
  ['an integer past 2^53, a bigint', 'INTEGER', 2n ** 53n + 1n, 'integer 9007199254740993', 9007199254740993n],
  ['the largest integer', 'BIGINT', 2n ** 63n - 1n, 'integer 9223372036854775807', 9223372036854775807n],
  ['the smallest integer', 'BIGINT', -(2n ** 63n), 'integer -9223372036854775808', -9223372036854775808n],
  ['a double', 'REAL', 0.1, 'real 0.1', 0.1],
  ['a double near the smallest', 'DOUBLE', -1.5e-300, 'real -1.5e-300', -1.5e-300],
  ['a decimal as text', 'DECIMAL(10,4)', '12345.6789', 'real 12345.6789', 12345.6789],
  ['a decimal as text past a double', 'DECIMAL(30,20)', '3.14159265358979323846',
    'real 3.14159265358979311599e+00', 3.141592653589793],
  ['a date as text', 'DATE', '2024-02-29', "text '2024-02-29'", '2024-02-29'],
  ['a time stamp as text', 'TIMESTAMP', '2024-02-29 13:45:56.789', "text '2024-02-29 13:45:56.789'",
    '2024-02-29 13:45:56.789'],
  ['NULL', 'TEXT', null, 'null NULL', null],
  ['text beyond the BMP', 'TEXT', 'a😀é𝄞', "text 'a😀é𝄞'", 'a😀é𝄞'],
  ['a boolean', 'BOOLEAN', true, 'integer 1', '1'],
  ['a 100 KB blob', 'BLOB', blob, `blob X'${blob.toString('hex').toUpperCase()}'`, blob.buffer.slice(0)],
];

const parameterCases = parameters.map(([what, type, value, stored, read], index) => [
  `${what} (${type})`, async () => {
    const table = `p${index}`;
    await withConnection(login, async (connection) => {
      await connection.query(`CREATE TABLE ${table} (v ${type})`);
      await connection.query(`INSERT INTO ${table} (v) VALUES (?)`, [value]);
      expect('stored', fileRows(`SELECT typeof(v) || ' ' || quote(v) FROM ${table}`), [[stored]]);
      expect('read', plain(await connection.query(`SELECT v FROM ${table}`)), [[read]]);
      // The same value as a parameter of a prepared statement finds it.
      const statement = await connection.createStatement();
      await statement.prepare(`SELECT count(*) AS n FROM ${table} WHERE v IS ?`);
      await statement.bind([value]);
      const found = plain(await statement.execute());
      await statement.close();
      expect('found by value', found.map((row) => Number(row[0])), [1]);
    });
  }]);

parameterCases.push(['a Date is no parameter Node sends: iODBC refuses it, and nothing is stored', async () => {
  await withConnection(login, async (connection) => {
    await connection.query('CREATE TABLE pd (v TIMESTAMP)');
    const error = await raised(() => connection.query('INSERT INTO pd (v) VALUES (?)', [new Date(0)]));
    expect('error', error && error.odbcErrors[0].state, 'S1003');
    expect('stored', fileRows('SELECT count(*) FROM pd'), [['0']]);
  });
}]);

// ---------------------------------------------------------------------------
// A query that fails at row k: SQLite cannot compute that row. Every way Node
// reads raises its error; none ends as if the result were whole.

const idCount = 1100;
const failingAt = [2, 10, 11, 100, 101, 1000, 1001];
const fetchSizes = [1, 10, 100, 1000];

function failingQuery(k) {
  return `SELECT CASE WHEN id = ${k} THEN abs(-9223372036854775808) ELSE id END AS v FROM t ORDER BY id`;
}

// Every way Node reads a result: the rows it gave and the error it raised.
const readings = [['query()', async (connection, sql) => {
  const error = await raised(() => connection.query(sql));
  return { rows: [], error };
}]];
for (const fetchSize of fetchSizes) {
  readings.push([`a cursor of query(), fetchSize ${fetchSize}`, async (connection, sql) =>
    readCursor(await connection.query(sql, [], { cursor: true, fetchSize }))]);
}
for (const fetchSize of fetchSizes) {
  readings.push([`a cursor of a statement, fetchSize ${fetchSize}`, async (connection, sql) => {
    const statement = await connection.createStatement();
    await statement.prepare(sql);
    const read = await readCursor(await statement.execute({ cursor: true, fetchSize }));
    await statement.close();
    return read;
  }]);
}

const failingRow = [];
for (const k of failingAt) {
  for (const [way, read] of readings) {
    failingRow.push([`failing at row ${k}, ${way}`, async (connection) => {
      const { rows, error } = await read(connection, failingQuery(k));
      expect('error', error && described(error), 'HY000 General error:\ninteger overflow');
      expect('rows before it, in order', rows.every((row, i) => Number(row[0]) === i + 1), true);
      // A cursor hands over every row before it; query() raises with none.
      expect('rows before it', rows.length, way === 'query()' ? 0 : k - 1);
      expect('the connection goes on', plain(await connection.query('SELECT count(*) AS n FROM t')), [[idCount]]);
    }]);
  }
}

// ---------------------------------------------------------------------------
// A transaction with a statement that fails.

const transaction = [
  ['a failing statement changes nothing; the transaction goes on, commits, and a rollback takes back', async () => {
    await withConnection(login, async (connection) => {
      await connection.query('CREATE TABLE k (id INTEGER PRIMARY KEY, note TEXT)');
      await connection.beginTransaction();
      await connection.query("INSERT INTO k VALUES (1, 'kept')");
      const twice = await raised(() => connection.query("INSERT INTO k VALUES (1, 'twice')"));
      expect('error', twice && described(twice), 'HY000 General error:\nUNIQUE constraint failed: k.id');
      await connection.query('INSERT INTO k VALUES (?, ?)', [2, 'kept too']);
      expect('before the commit', fileRows('SELECT count(*) FROM k'), [['0']]);
      await connection.commit();
      expect('committed', fileRows('SELECT id, note FROM k ORDER BY id'), [['1', 'kept'], ['2', 'kept too']]);

      await connection.beginTransaction();
      await connection.query("INSERT INTO k VALUES (3, 'taken back')");
      const missing = await raised(() => connection.query('INSERT INTO nosuch VALUES (1)'));
      expect('error', missing && described(missing), 'HY000 General error:\nno such table: nosuch');
      await connection.rollback();
      expect('rolled back', fileRows('SELECT id FROM k ORDER BY id'), [['1'], ['2']]);

      // Autocommit again: a statement commits by itself.
      await connection.query("INSERT INTO k VALUES (4, 'after')");
      expect('after', fileRows('SELECT id FROM k ORDER BY id'), [['1'], ['2'], ['4']]);
      expect('read', plain(await connection.query('SELECT count(*) AS n FROM k')), [[3]]);
    });
  }],
];

// ---------------------------------------------------------------------------
// A row in error amid the rows: 150 integers, then 'text' at row 151 of an
// integer column, then 3 more. The driver marks row 151 SQL_ROW_ERROR (22018)
// and returns the rows after it, as ODBC allows; Node's cursors at a
// fetchSize above 1 drop that row without a word (docs/clients.md), while
// query() and a fetchSize of 1 raise. What Node does is pinned: a change of
// Node's or the driver's shows here.

async function makeRowInError(connection) {
  await connection.query('CREATE TABLE m (id INTEGER PRIMARY KEY, n INTEGER)');
  await connection.query('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 154) ' +
                         "INSERT INTO m SELECT x, CASE WHEN x = 151 THEN 'text' ELSE x END FROM c");
}

const rowInError = [
  ['query() raises 22018', async (connection) => {
    const error = await raised(() => connection.query('SELECT n FROM m ORDER BY id'));
    expect('error', error && error.odbcErrors[0].state, '22018');
  }],
  ['a cursor at fetchSize 1 gives the 150 rows before it, then raises 22018', async (connection) => {
    const read = await readCursor(await connection.query('SELECT n FROM m ORDER BY id', [], { cursor: true, fetchSize: 1 }));
    expect('rows', read.rows.length, 150);
    expect('error', read.error && read.error.odbcErrors[0].state, '22018');
  }],
];
for (const fetchSize of [10, 100]) {
  rowInError.push([`a cursor at fetchSize ${fetchSize} gives 153 of the 154 rows, row 151 dropped, and no error`,
    async (connection) => {
      const read = await readCursor(await connection.query('SELECT n FROM m ORDER BY id', [], { cursor: true, fetchSize }));
      const want = [];
      for (let i = 1; i <= 154; ++i) if (i !== 151) want.push([BigInt(i)]);
      expect('rows', read.rows, want);
      expect('error', read.error, null);
    }]);
}

// ---------------------------------------------------------------------------

// Cases of one connection share it; the others make their own.
const groups = {
  Docs: { cases: docs, prepare: makeLongValues },
  Parameters: { cases: parameterCases },
  FailingRow: { cases: failingRow, prepare: (connection) => makeIds(connection, 't', idCount) },
  Transaction: { cases: transaction },
  RowInError: { cases: rowInError, prepare: makeRowInError },
};

async function main() {
  const group = groups[process.argv[2]];
  if (group === undefined) {
    console.error(`no group ${process.argv[2]}: ${Object.keys(groups).join(', ')}`);
    process.exit(2);
  }
  let shared = null;
  if (group.prepare) {
    shared = await odbc.connect(login);
    await group.prepare(shared);
  }
  let failed = 0;
  for (const [name, body] of group.cases) {
    problems = [];
    try {
      await body(shared);
    } catch (error) {
      problems.push(`raised ${described(error)}\n${error.stack}`);
    }
    if (problems.length === 0) {
      console.log(`ok ${name}`);
    } else {
      ++failed;
      console.log(`not ok ${name}`);
      for (const problem of problems) console.log(problem.replace(/^/gm, '  '));
    }
  }
  if (shared) await shared.close();
  console.log(`end: ${group.cases.length} cases, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error);
  process.exit(2);
});
