// OdbcIniStore.h - the driver's own reading and writing of odbc.ini, and the
// wide installer functions built on it.
//
// Two files hold data sources, found as the driver manager finds them:
//   user's file:  $ODBCINI, else $HOME/.odbc.ini (the password database's
//                 home folder when HOME is not set);
//   system file:  as iODBC 3.52 finds it (it reads no ODBCSYSINI): the file
//                 $SYSODBCINI names when it can be read, else /etc/odbc.ini;
//                 a write goes into $SYSODBCINI's file when it can be read
//                 or, missing, made in its folder, else into /etc/odbc.ini.
// The paths are looked up on every call, so a changed environment is seen at
// once. The "current" file is the user's file unless the setup has chosen a
// system data source (SetOdbcIniSystemFile). Reads try the current file and
// then the other one.
//
// Every operation loads the file afresh, edits the text and writes it back
// whole: into a temporary file of the same folder, flushed to disk and renamed
// over the old one, so an interrupted or failed write leaves the old file
// whole. A new file is made 0600 (user's) or 0644 (system); an existing file
// keeps its mode and owner, except that a file that holds a password once
// written (a PWD with a value in any section, whichever write or tool put it
// there) loses every right of group and others (0644 becomes 0600). No
// password is ever written into the system file. A file that exists but
// cannot be read is never replaced. Nothing runs as another user and no
// owner is changed: the system file is written with the rights the process
// has, anything else fails.
//
// The user's file and the system file may be one file (ODBCINI naming the
// system folder's odbc.ini, or a link to it): files are compared by device
// and inode, and what is written into one is never removed again as if from
// the other.
//
// Failures answer false or 0, record a text for OdbcIniLastError and post an
// installer error (SQLInstallerError of the installer library).
//
// The functions live in namespace kyvo: the installer library exports C
// functions of the same names, and the driver's own ones must never be
// confused with them (they stay hidden inside the driver library).
#pragma once

#include "VString.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kyvo {

// The name that lists a data source of this driver in "[ODBC Data Sources]".
inline constexpr const char* kOdbcIniDriverName = "Kyvo v14 ODBC Driver";

// ---- Files ------------------------------------------------------------------

std::string OdbcIniUserFilePath();
// The system file as it is read (above).
std::string OdbcIniSystemFilePath();
// The system file while the system-data-source flag is set, else the user's,
// as it is read.
std::string OdbcIniCurrentFilePath();

// The setup's choice between a user and a system data source (clear at load).
void SetOdbcIniSystemFile(bool inSystem);
bool IsOdbcIniSystemFile();

// The path written as "Driver" of a new data source: the absolute path of the
// library (or program) that holds this code.
const std::string& OdbcIniDriverPath();

// The text of the last failure of the store in this process (empty if none).
std::string OdbcIniLastError();

// ---- Reading for the driver ---------------------------------------------------

// A key of a data source's section: the user's file first, then the system
// file (the other file first while the system flag is set). False when
// neither has it or its value is empty.
bool OdbcIniGetValue(const qurn::VString& inSection, const qurn::VString& inKey, qurn::VString& outValue);

// Names of all sections of both files (current file first, no repeats,
// compared without regard to ASCII case), "ODBC" and "ODBC Data Sources"
// included.
std::vector<qurn::VString> OdbcIniListSections();

// ---- Narrow store (UTF-8) ----------------------------------------------------

// Loads the current file into the process-wide buffer. A missing file loads
// as empty and succeeds; an unreadable one fails.
bool _LoadOdbcIni();
// Writes the buffer over the current file and releases it; true when the new
// file is in place.
bool _WriteOdbcIni();
// Offset of a section's header (no key) or of the key's line start within the
// section; -1 when absent. sectionStart/UsedLength/Length may be null.
// Names compare without regard to ASCII case, as the driver manager does.
int _SearchForEntry(const char* section, const char* buffer, int size, const char* key, int* sectionStart,
                    int* sectionUsedLength, int* sectionLength);
// A value of the current file: its length (bytes without the terminator), 0
// when absent or empty (out unchanged then).
int _GetStringFromSystemDSN(const char* section, const char* key, char* out, int outSize);
// Sets one entry of the current file and writes it.
bool _WriteStringToSystemDSN(const char* section, const char* key, const char* value);
// Removes a data source's section and its listing line; false (file
// unchanged) unless both exist.
bool _RemoveSystemDSN(const char* name);
// Replaces a data source by a fresh listing line and a section holding only
// its "Driver" entry, in one write.
bool _WriteSystemDSN(const char* name);

// ---- Wide installer functions --------------------------------------------------

// The value in out (at most size - 1 characters and a zero); answers the
// characters placed. Not found: out starts with a zero, the default is copied
// when given and size >= 2, and the answer is 0. A file name other than
// "odbc.ini" (any case; null or empty means "odbc.ini") is read by the
// installer library.
int SQLGetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                wchar_t* out, int size, const wchar_t* fileName);
// Sets one entry of odbc.ini (or, for another file name, through the
// installer library). False unless section, key and value are all given.
bool SQLWritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                   const wchar_t* fileName);
// Writes the data source afresh into the current file: listed with
// kOdbcIniDriverName, its section holding only "Driver" set to
// OdbcIniDriverPath(). One that was only in the other file then leaves that
// file (it moves here); nothing leaves it when the write fails.
bool SQLWriteDSNToIniW(const wchar_t* name, const wchar_t* driverDescription);
// Removes the data source from the current file, else from the other one.
bool SQLRemoveDSNFromIniW(const wchar_t* name);

// ---- Whole data sources (the setup) ----------------------------------------------

// Keys of a data source to write: a value to set, or none to take the key
// away.
using OdbcIniKeys = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Writes a data source in one edit of the current file. Its section (under
// inOldName when that is not empty and there, which then takes the name
// inName) keeps its place and everything in it but the keys written:
// "Driver" and inKeys in order, each set where its first line is (its
// spelling, blanks and line end kept) or added after the section's last
// entry, or, without a value, removed with every line of it. A data source
// not in this file is added, listed with kOdbcIniDriverName, and one found
// in the other file brings what its section holds there. In the system file
// no PWD stays. Only once the new file is in place are data sources of those
// names removed from the other file (a data source moved between the user's
// and the system's file), and never when the other file is this one.
// A rename onto the name of another data source (inOldName not empty, inName
// another name that a data source of either file has) is refused unless
// inReplace: that data source then gives way whole (its section with its
// leading comments, its listing, in either file). An empty inOldName names
// inName itself, edited in place; with inReplace, it names a new data
// source, which replaces any of that name and starts from a fresh section.
// False, and the file whole, when anything fails: a refused name, key or
// value, another data source not to be replaced, a read or a write.
bool WriteDataSource(const std::string& inName, const std::string& inOldName, const OdbcIniKeys& inKeys,
                     bool inReplace = false);

// The file that holds a data source of that name (its section, or its line
// in "[ODBC Data Sources]"): the current file first, then the other one.
enum class EDataSourceFile { kNone, kUser, kSystem };
EDataSourceFile FindDataSource(const std::string& inName);

// Whether two names name one data source: they are compared without regard
// to ASCII case, as the driver manager compares them.
bool SameDataSourceName(const std::string& inA, const std::string& inB);

// Removes a data source from the user's or the system's file only. False
// when it is not there or the file could not be written.
bool RemoveDataSourceFrom(const std::string& inName, bool inSystemFile);

// The path written as "Driver" by a program that writes data sources for the
// driver library (the setup helper): replaces OdbcIniDriverPath(). Empty: the
// holder of this code again.
void SetOdbcIniDriverPath(const std::string& inPath);

// Records the text as the last failure and posts it to the installer
// library's error stack when the host has loaded that library.
void OdbcIniPostError(unsigned int inCode, const std::string& inText);

// The installer library's configuration mode (SQLGetConfigMode): 1 user data
// sources, 2 system ones, 0 both; 0 when the library is not loaded.
int OdbcIniConfigMode();

// Wrappers of the installer library (libiodbcinst, loaded on first use);
// false / SQL_ERROR (-1) when it cannot be loaded.
bool SQLValidDSNW(const wchar_t* name);
// pathOutSize counts bytes of the caller's buffer: the path is cut to
// pathOutSize / 4 - 1 characters; pathOutLength receives its full length.
bool SQLInstallDriverExW(const wchar_t* driverList, const wchar_t* pathIn, wchar_t* pathOut,
                         unsigned short pathOutSize, unsigned short* pathOutLength, unsigned short request,
                         unsigned int* usageCount);
bool SQLRemoveDriverW(const wchar_t* driver, bool removeDSN, unsigned int* usageCount);
short SQLPostInstallerErrorW(unsigned int errorCode, const wchar_t* message);

} // namespace kyvo
