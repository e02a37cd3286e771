// CallTraceLogger.h - the trace of driver calls: a text file with one line per
// call entry, per parameter and per return, indented by call depth, with
// time stamps, a per-function filter and hexadecimal dumps of data blocks.
//
// Tracing is configured in the section "Kyvo Trace" of odbc.ini (the user's
// file, then the system's): "logList" names the traced functions (a list
// holding their names, or "ALL"; without it nothing is traced), "logLevel"
// the depth of nested lines shown for a listed function (64 when absent;
// 1000 or more adds block dumps), "logPath" the folder of the trace files
// (made, with its missing parents, 0700 when it does not exist; else the
// folder "trace" of the state folder, $XDG_STATE_HOME/kyvo or
// ~/.local/state/kyvo, made 0700). The folder must be a real folder (not a
// link) of the user, which neither group nor others may write.
//
// Every trace file is new: created exclusively in the folder held open, never
// through a link, mode 0600, named after the local time of opening
// ("HH MM SS.mmm DDMMYYYY.log", " AfterSleepy" before ".log" after a pause
// was seen) with " <n>" added when the name is taken. A file that reaches
// 500,000 bytes is closed and the trace goes on in a new one. A folder that
// cannot be made, written or used leaves tracing off, and the reason goes to
// standard error ("kyvoodbc: the call trace stays off: ..."), once for each
// reason.
//
// The writer's state has its own lock: any thread may write. The callers
// never hand it secrets in the clear: connection strings go through
// addConnectionString, which writes every PWD value as "****".
#pragma once

#include "VString.h"

#include <cstdint>
#include <string>

namespace qurn {
class VValueSingle;
}

namespace kyvo {

class logger {
public:
    // Closes any open file, resets the state, reads the configuration and,
    // when a function list is configured, opens a new trace file. True when
    // a file is open.
    static bool pleaseOpen();
    // Closes the file and forgets the configuration.
    static void pleaseClose();
    // Opens the trace as pleaseOpen does unless it is open with the same
    // configuration already (or stays closed with none). True when open.
    static bool Configure();
    // A file is open (a cheap test for callers).
    static bool IsOpen();
    // The path of the open file; empty when none.
    static std::string GetFilePath();

    // With an open file: the level becomes inLevel + 3 when that differs from
    // the last one set.
    static void changeLevel(int inLevel);

    // One entry. A null text adds a line feed; a text beginning with "-"
    // ends a call level without being written; "*" (a call entry, the
    // function's name from its fifth character) and "+" begin one.
    static void pleaseWrite(const char* inText);
    // The text and the name of the return code, then three line feeds with
    // the next entry; the level returns to 4.
    static void pleaseReturn(const char* inText, int16_t inResult);

    // "[name]=Ox<hex>=<decimal>".
    static void addParam(const char* inName, int64_t inValue);
    // "[name]=(<bytes>) "text"" (0 and no text for null).
    static void addParam(const char* inName, const char* inText);
    // The same for 4-byte wide text in UTF-8; "<NULL>" for null.
    static void addParam(const char* inName, const wchar_t* inText);
    static void addParam(const char* inName, const qurn::VString& inText);
    // "[name]=<NULL>" for null, else the value's text.
    static void addParam(const char* inName, const qurn::VValueSingle* inValue);
    // A connection string with every PWD value written as "****".
    static void addConnectionString(const char* inName, const qurn::VString& inText);
    // A hexadecimal dump, only when logLevel is 1000 or more.
    static void addBlock(const void* inData, int64_t inSize);

    // The configuration of "Kyvo Trace" (the function list stays null when
    // "logList" is absent).
    static void _setFunctions();
    static void _clearFunctions();
    // Appends what fits of inText to a buffer of inSize bytes (terminator
    // included); sets ioOverloaded when something did not fit.
    static void _addToString(char* ioDestination, int64_t inSize, const char* inText, bool& ioOverloaded);

    // The name of a return code ("Strange value!!!!" for unknown ones).
    static const char* ReturnCodeName(int16_t inResult);
};

} // namespace kyvo
