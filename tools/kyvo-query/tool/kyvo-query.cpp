// kyvo-query - runs SQL through ODBC and prints the results as text tables.
#include "QueryClient.h"
#include "SqlScript.h"

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns the command line into a list of actions, connects once, and runs the actions in order on
// that one connection. The arguments are parsed and checked in full before the connection is
// tried, so a usage error leaves the database untouched. SQL text, the table list and standard
// input share the same client and the same separator between outputs. The first action that fails
// ends the run, and the later ones are not started.
const char kUsage[] =
    "Usage: kyvo-query (--connect STRING | --dsn NAME [--user NAME]) [ACTION...]\n"
    "\n"
    "Runs SQL through the ODBC driver manager and prints each result set as a\n"
    "text table, and \"N rows affected\" for an update count.\n"
    "\n"
    "Connection:\n"
    "  --connect STRING     an ODBC connection string (SQLDriverConnect, no prompt)\n"
    "  --dsn NAME           a data source (SQLConnect)\n"
    "  --user NAME          the user for --dsn (default: the data source's UID)\n"
    "  --password-env VAR   the environment variable holding the password\n"
    "                       (default KYVO_PASSWORD; unset or empty: no password)\n"
    "  The password is never taken from the command line, where other users\n"
    "  can read it: a PWD key in --connect is refused.\n"
    "\n"
    "Actions, run in the order given:\n"
    "  SQL                  one statement (it may give several results)\n"
    "  --param VALUE        a text value for the next ? marker of the next SQL\n"
    "  --tables             list the tables and views (SQLTables)\n"
    "  -                    read statements from standard input, ended by ;\n"
    "  --                   the arguments after it are SQL statements\n"
    "  Without SQL and --tables, statements are read from standard input.\n"
    "\n"
    "Diagnostics (SQLSTATE, native error, text) go to standard error. The first\n"
    "failure stops the run. Exit status: 0 success, 1 a connection or statement\n"
    "failed, 2 a usage error.\n";

// Only a kSql action carries text and parameters; for the other kinds both stay empty.
struct Action {
    enum class Kind { kSql, kTables, kStdin } kind;
    std::string sql;
    std::vector<std::string> parameters;
};

int UsageError(const std::string& inMessage)
{
    std::cerr << "kyvo-query: " << inMessage << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string connectionString;
    std::string dataSource;
    std::string user;
    std::string passwordVariable = "KYVO_PASSWORD";
    bool hasConnect = false;
    std::vector<Action> actions;
    std::vector<std::string> pending;
    bool onlySql = false;

    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the option's value and moves i onto it, so the loop does not
        // read it as an option. It is taken even when it starts with a dash.
        const auto value = [&](std::string& outValue) {
            if (i + 1 >= args.size())
                return false;
            outValue = args[++i];
            return true;
        };
        // Tested first, so that after "--" even "-" or "--tables" is taken as SQL. An empty
        // argument also counts as SQL, which keeps arg[0] from being looked at.
        if (onlySql || arg.empty() || arg[0] != '-') {
            // The statement takes over the parameters gathered so far: --param 1 --param 2 SQL1
            // SQL2 gives both to SQL1 and none to SQL2.
            actions.push_back({Action::Kind::kSql, arg, std::move(pending)});
            // A moved-from vector has no specified content, so it is emptied before the next
            // --param adds to it.
            pending.clear();
        } else if (arg == "--") {
            onlySql = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--connect") {
            if (!value(connectionString))
                return UsageError("missing value after --connect");
            // A flag of its own, because an empty connection string still counts as given.
            hasConnect = true;
        } else if (arg == "--dsn") {
            if (!value(dataSource) || dataSource.empty())
                return UsageError("missing data source name after --dsn");
        } else if (arg == "--user") {
            if (!value(user))
                return UsageError("missing value after --user");
        } else if (arg == "--password-env") {
            if (!value(passwordVariable) || passwordVariable.empty())
                return UsageError("missing variable name after --password-env");
        } else if (arg == "--param") {
            std::string parameter;
            if (!value(parameter))
                return UsageError("missing value after --param");
            pending.push_back(parameter);
        } else if (arg == "--tables" || arg == "-") {
            // These actions have no markers to fill, so waiting parameters would otherwise slip
            // past them to a later statement.
            if (!pending.empty())
                return UsageError("--param must come before the SQL statement it fills");
            actions.push_back({arg == "-" ? Action::Kind::kStdin : Action::Kind::kTables, {}, {}});
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (!pending.empty())
        return UsageError("--param must come before the SQL statement it fills");
    // True when both or neither were given; --dsn refuses an empty name, so an empty dataSource
    // means the option was absent.
    if (hasConnect == !dataSource.empty())
        return UsageError("give either --connect or --dsn");
    if (hasConnect && !user.empty())
        return UsageError("--user goes with --dsn; put UID in the connection string");
    // Runs before any connection is tried. The message names the variable in force, which
    // --password-env may have changed.
    if (hasConnect && kyvo::query::HasPasswordKey(connectionString))
        return UsageError("the connection string holds a password (PWD): others can read the command line;\n"
                          "put the password in the environment variable " + passwordVariable + " instead");
    if (actions.empty())
        actions.push_back({Action::Kind::kStdin, {}, {}});

    // Null when the variable is not set; the calls below pass "" then, since a std::string must
    // not be built from a null pointer.
    const char* password = std::getenv(passwordVariable.c_str());
    kyvo::query::QueryClient client(std::cout, std::cerr);
    const bool connected = hasConnect ? client.ConnectWithString(connectionString, password ? password : "")
                                      : client.ConnectToDataSource(dataSource, user, password ? password : "");
    if (!connected)
        return 1;

    bool first = true;
    // A blank line between the outputs of two statements.
    const auto separate = [&] {
        // The flag is shared by all actions, so the blank line also comes between a statement from
        // the arguments and one from standard input, but not before the first output.
        if (!first)
            std::cout << '\n';
        first = false;
    };
    for (const Action& action : actions) {
        bool ok = true;
        switch (action.kind) {
        case Action::Kind::kSql:
            separate();
            ok = client.Execute(action.sql, action.parameters);
            break;
        case Action::Kind::kTables:
            separate();
            ok = client.ListTables();
            break;
        case Action::Kind::kStdin: {
            // Reads to the end of the input before the first statement runs, so statements typed
            // at a terminal wait for end of file.
            const std::string script{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
            for (const std::string& statement : kyvo::query::SplitStatements(script)) {
                separate();
                // This break leaves only the loop over the statements; ok stays false and ends the
                // run after the switch.
                if (!(ok = client.Execute(statement, {})))
                    break;
            }
            break;
        }
        }
        // Comes before the test of ok, so the results of a failed action are written out too, and
        // those of a finished one do not wait for the next.
        std::cout.flush();
        if (!ok)
            return 1;
    }
    return 0;
}
