# cases.tcl GROUP - Tcl's TDBC (Debian's tcl8.6-tdbc-odbc) through iODBC and
# the driver, run as docs/clients.md says (iODBC under unixODBC's library
# name, LD_LIBRARY_PATH=~/iodbc-as-odbc), in groups of cases (ClientTierTest
# runs each group against a server of its own). KYVO_CONNECTION is the docs'
# connection string ("DSN=Sales;PWD=..."), KYVO_DATABASE the server's
# database file, which sqlite3 reads to judge what was written, KYVO_DRIVER
# the driver this build made. The report:
# "ok NAME", or "not ok NAME" and indented lines that say why, a line a case,
# then "end: N cases, F failed".
#
# Tcl 8.6 holds a character beyond the BMP as two surrogates: "\U1F600" is
# U+FFFD there, "\uD83D\uDE00" is U+1F600, which TDBC sends and reads as such.
package require tdbc::odbc

set login $env(KYVO_CONNECTION)
set database $env(KYVO_DATABASE)

# ---------------------------------------------------------------------------
# Judging.

# Every row of a query on the server's file, read by sqlite3 itself: a list
# of rows, each a list of its columns as text.
proc fileRows {sql} {
    set out [exec sqlite3 -readonly -batch -ascii $::database $sql]
    set rows {}
    foreach row [lrange [split $out \x1e] 0 end-1] {
        lappend rows [split $row \x1f]
    }
    return $rows
}

proc cut {text} {
    if {[string length $text] > 300} {
        return "[string range $text 0 299]... ([string length $text] characters)"
    }
    return $text
}

set problems {}

proc expect {what got want} {
    if {$got ne $want} {
        lappend ::problems "$what: got [cut $got], want [cut $want]"
    }
}

proc hex {bytes} {
    binary scan $bytes H* text
    return [string toupper $text]
}

proc utf8Hex {text} {
    return [hex [encoding convertto utf-8 $text]]
}

# The error a script raises, as "SQLSTATE message" (the message's lines
# before TDBC's own last one), or "" when it raises none.
proc raised {script} {
    if {[catch {uplevel 1 $script} message options]} {
        set lines [split $message \n]
        return "[lindex [dict get $options -errorcode] 2] [join [lrange $lines 0 end-1] \n]"
    }
    return ""
}

proc connect {{text ""}} {
    if {$text eq ""} {
        set text $::login
    }
    return [tdbc::odbc::connection new $text]
}

proc makeIds {db table count} {
    $db allrows "CREATE TABLE $table (id INTEGER PRIMARY KEY)"
    $db allrows "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $count)
                 INSERT INTO $table SELECT x FROM c"
}

# A value read in pieces that fit TDBC's buffer, joined: text in pieces of
# 255 characters (at most 1,020 bytes of UTF-8), a blob in pieces of 1,024
# bytes.
proc readInPieces {db column table kind length} {
    set size [expr {$kind eq "text" ? 255 : 1024}]
    set pieces {}
    for {set at 1} {$at <= $length} {incr at $size} {
        lappend pieces "substr($column, $at, $size)"
    }
    set row [lindex [$db allrows -as lists "SELECT [join $pieces {, }] FROM $table"] 0]
    if {$kind eq "text"} {
        return [join $row ""]
    }
    return [binary format a* [join $row ""]]
}

# ---------------------------------------------------------------------------
# The docs' lines.

# A text of 20,000 characters, beyond the BMP and not, and a blob of 100 KB.
set longText [string repeat "\uD83D\uDE00\u00E9z" 5000]
set blob ""
for {set i 0} {$i < 100 * 1024} {incr i} {
    append blob [binary format c [expr {($i * 7 + ($i >> 8)) & 0xff}]]
}

proc makeLongValues {db} {
    $db allrows {CREATE TABLE lv (id INTEGER PRIMARY KEY, t TEXT, b BLOB)}
    set statement [$db prepare {INSERT INTO lv VALUES (:id, :t, :b)}]
    $statement paramtype b varbinary
    $statement allrows [dict create id 1 t $::longText b $::blob]
    $statement close
}

set docs {
    "connects with the docs' string through unixODBC's library name, which is iODBC" {
        set db [connect]
        expect "a query" [$db allrows -as lists {SELECT 'ok'}] ok
        set maps [read [set file [open /proc/self/maps]]]
        close $file
        expect "libiodbc.so.2 loaded" [string match */libiodbc.so.2* $maps] 1
        expect "unixODBC's libodbc.so.2 loaded" [string match */libodbc.so.2* $maps] 0
        expect "this build's driver loaded" [expr {[string first $::env(KYVO_DRIVER) $maps] >= 0}] 1
        $db close
    }
    "a text of 1,023 bytes and a blob of 1,024 read whole" {
        set db [connect]
        set text "\uD83D\uDE00[string repeat \u00E9 509]z"
        expect "text bytes" [string length [encoding convertto utf-8 $text]] 1023
        expect "text" [lindex [$db allrows -as lists {SELECT :text} [dict create text $text]] 0 0] $text
        set row [lindex [$db allrows -as lists {SELECT substr(b, 1, 1024) FROM lv}] 0 0]
        expect "blob" [hex $row] [hex [string range $::blob 0 1023]]
        $db close
    }
    "a text of 1,024 bytes reads with a wrong last byte, without an error" {
        set db [connect]
        set text "\uD83D\uDE00[string repeat \u00E9 509]zz"
        set read [lindex [$db allrows -as lists {SELECT :text} [dict create text $text]] 0 0]
        expect "length" [string length [encoding convertto utf-8 $read]] 1024
        expect "the first 1,023 bytes" [string range $read 0 end-1] [string range $text 0 end-1]
        expect "the last byte" [string index $read end] \x00
        $db close
    }
    "a long text and a 100 KB blob read in pieces that fit, joined, are whole" {
        set db [connect]
        expect "text" [utf8Hex [readInPieces $db t lv text 20000]] [lindex [fileRows {SELECT hex(t) FROM lv}] 0 0]
        expect "blob" [hex [readInPieces $db b lv blob [expr {100 * 1024}]]] [lindex [fileRows {SELECT hex(b) FROM lv}] 0 0]
        $db close
    }
}

# ---------------------------------------------------------------------------
# Parameters of every kind TDBC sends (text, and bytes declared varbinary),
# stored as sqlite3 has them, read back, and found again by a parameter of
# the same value.

set parameters [list \
    "an integer past 2^31" INTEGER 2147483649 {integer 2147483649} 2147483649 \
    "an integer past 2^53" INTEGER 9007199254740993 {integer 9007199254740993} 9007199254740993 \
    "the smallest integer" BIGINT -9223372036854775808 {integer -9223372036854775808} -9223372036854775808 \
    "a double" REAL 0.1 {real 0.1} 0.1 \
    "a double near the smallest" DOUBLE -1.5e-300 {real -1.5e-300} -1.5e-300 \
    "a decimal" DECIMAL(10,4) 12345.6789 {real 12345.6789} 12345.6789 \
    "a decimal past a double" DECIMAL(30,20) 3.14159265358979323846 {real 3.14159265358979311599e+00} \
        3.141592653589793 \
    "a date" DATE 2024-02-29 {text '2024-02-29'} 2024-02-29 \
    "a time stamp" TIMESTAMP {2024-02-29 13:45:56.789} {text '2024-02-29 13:45:56.789'} {2024-02-29 13:45:56.789} \
    "NULL, a parameter not given" TEXT {} {null NULL} {} \
    "text beyond the BMP" TEXT "a\uD83D\uDE00\u00E9\uD834\uDD1E" "text 'a\uD83D\uDE00\u00E9\uD834\uDD1E'" \
        "a\uD83D\uDE00\u00E9\uD834\uDD1E" \
    "a 100 KB blob, declared varbinary" BLOB $blob "blob X'[hex $blob]'" $blob \
]

set parameterCases {}
set index 0
foreach {what type value stored read} $parameters {
    incr index
    lappend parameterCases "$what ($type)" [list apply {{index type value stored read} {
        set db [connect]
        set table p$index
        $db allrows "CREATE TABLE $table (v $type)"
        set values [expr {$stored eq "null NULL" ? [dict create] : [dict create v $value]}]
        foreach sql [list "INSERT INTO $table (v) VALUES (:v)" "SELECT count(*) FROM $table WHERE v IS :v"] {
            set statement [$db prepare $sql]
            if {$type eq "BLOB"} {
                $statement paramtype v varbinary
            }
            set result [$statement allrows -as lists $values]
            $statement close
        }
        expect "stored" [fileRows "SELECT typeof(v) || ' ' || quote(v) FROM $table"] [list [list $stored]]
        expect "found by value" $result 1
        if {$type eq "BLOB"} {
            set got [readInPieces $db v $table blob [string length $value]]
        } else {
            set got [lindex [$db allrows -as lists "SELECT v FROM $table"] 0 0]
        }
        expect "read" $got $read
        $db close
    }} $index $type $value $stored $read]
}

# ---------------------------------------------------------------------------
# A query that fails at row k: SQLite cannot compute that row. Every way TDBC
# reads raises its error; none ends as if the result were whole.

set idCount 1100

proc failingQuery {k} {
    return "SELECT CASE WHEN id = $k THEN abs(-9223372036854775808) ELSE id END AS v FROM t ORDER BY id"
}

# Every way TDBC reads a result: a script that appends the rows it gives to
# the variable rows, the query in sql, the connection in db; and whether it
# hands over the rows before the error of row k (all), or none.
set readings {
    "db allrows" none {
        set rows [$db allrows -as lists $sql]
    }
    "db foreach" all {
        $db foreach -as lists row $sql { lappend rows $row }
    }
    "a result set's nextlist" all {
        set statement [$db prepare $sql]
        set results [$statement execute]
        try {
            while {[$results nextlist row]} { lappend rows $row }
        } finally {
            $statement close
        }
    }
    "a result set's nextdict" all {
        set statement [$db prepare $sql]
        set results [$statement execute]
        try {
            while {[$results nextdict row]} { lappend rows [dict get $row v] }
        } finally {
            $statement close
        }
    }
    "a result set's allrows" none {
        set statement [$db prepare $sql]
        try {
            set rows [[$statement execute] allrows -as lists]
        } finally {
            $statement close
        }
    }
}

set failingRow {}
foreach k {2 10 11 100 101 1000 1001} {
    foreach {way handed read} $readings {
        lappend failingRow "failing at row $k, $way" [list apply {{k handed read} {
            set db $::shared
            set sql [failingQuery $k]
            set rows {}
            expect "error" [raised $read] "HY000 General error:\ninteger overflow"
            set inOrder 1
            for {set i 0} {$i < [llength $rows]} {incr i} {
                if {[lindex $rows $i] != $i + 1} {
                    set inOrder 0
                }
            }
            expect "rows before it, in order" $inOrder 1
            expect "rows before it" [llength $rows] [expr {$handed eq "all" ? $k - 1 : 0}]
            expect "the connection goes on" [$db allrows -as lists {SELECT count(*) FROM t}] $::idCount
        }} $k $handed $read]
    }
}

# ---------------------------------------------------------------------------
# A transaction with a statement that fails.

set transaction {
    "a failing statement changes nothing; the transaction goes on, commits, and a rollback takes back" {
        set db [connect]
        $db allrows {CREATE TABLE k (id INTEGER PRIMARY KEY, note TEXT)}
        $db begintransaction
        $db allrows {INSERT INTO k VALUES (1, 'kept')}
        expect "error" [raised {$db allrows {INSERT INTO k VALUES (1, 'twice')}}] \
            "HY000 General error:\nUNIQUE constraint failed: k.id"
        $db allrows {INSERT INTO k VALUES (:id, :note)} [dict create id 2 note {kept too}]
        expect "before the commit" [fileRows {SELECT count(*) FROM k}] 0
        $db commit
        expect "committed" [fileRows {SELECT id, note FROM k ORDER BY id}] {{1 kept} {2 {kept too}}}

        $db begintransaction
        $db allrows {INSERT INTO k VALUES (3, 'taken back')}
        expect "error" [raised {$db allrows {INSERT INTO nosuch VALUES (1)}}] \
            "HY000 General error:\nno such table: nosuch"
        $db rollback
        expect "rolled back" [fileRows {SELECT id FROM k ORDER BY id}] {1 2}

        $db allrows {INSERT INTO k VALUES (4, 'after')}
        expect "after" [fileRows {SELECT id FROM k ORDER BY id}] {1 2 4}
        $db close
    }
    "a transaction script that raises is rolled back whole; the connection goes on" {
        set db [connect]
        $db allrows {CREATE TABLE kb (id INTEGER PRIMARY KEY)}
        expect "error" [raised {
            $db transaction {
                $db allrows {INSERT INTO kb VALUES (1)}
                $db allrows {INSERT INTO kb VALUES (1)}
            }
        }] "HY000 General error:\nUNIQUE constraint failed: kb.id"
        expect "rolled back" [fileRows {SELECT count(*) FROM kb}] 0
        $db allrows {INSERT INTO kb VALUES (2)}
        expect "after" [fileRows {SELECT id FROM kb}] 2
        expect "read" [$db allrows -as lists {SELECT id FROM kb}] 2
        $db close
    }
}

# ---------------------------------------------------------------------------

# Cases of one connection share it ($::shared); the others make their own.
set groups [dict create \
    Docs [list $docs makeLongValues] \
    Parameters [list $parameterCases {}] \
    FailingRow [list $failingRow [list apply {{db} { makeIds $db t $::idCount }}]] \
    Transaction [list $transaction {}] \
]

set name [lindex $argv 0]
if {![dict exists $groups $name]} {
    puts stderr "no group $name: [dict keys $groups]"
    exit 2
}
lassign [dict get $groups $name] cases prepare
set shared ""
if {$prepare ne ""} {
    set shared [connect]
    {*}$prepare $shared
}
set failed 0
set count 0
foreach {caseName body} $cases {
    incr count
    set problems {}
    if {[catch {apply [list {} $body]} message options]} {
        lappend problems "raised [dict get $options -errorcode]: $message"
    }
    if {[llength $problems] == 0} {
        puts "ok $caseName"
    } else {
        incr failed
        puts "not ok $caseName"
        foreach problem $problems {
            puts "  [string map [list \n "\n  "] $problem]"
        }
    }
}
if {$shared ne ""} {
    $shared close
}
puts "end: $count cases, $failed failed"
exit [expr {$failed == 0 ? 0 : 1}]
