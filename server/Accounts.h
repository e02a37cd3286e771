// Accounts.h - the users allowed to log in, read from the accounts file.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kyvo::server {

class Accounts {
public:
    // Reads "user:password" lines (the password is everything after the first
    // colon; empty lines and lines starting with # are skipped). False with a
    // message when the file cannot be read or a line has no colon.
    bool Load(const std::string& inPath, std::string& outError);
    bool LoadFromText(const std::string& inText, std::string& outError);

    // True when the user exists with this password. The time taken does not
    // depend on how much of the password matches.
    bool Check(const std::string& inUser, const std::string& inPassword) const;

    size_t Count() const { return fAccounts.size(); }

private:
    std::vector<std::pair<std::string, std::string>> fAccounts;
};

// Compares two byte strings in time that depends only on their lengths.
bool ConstantTimeEquals(const std::string& inA, const std::string& inB);

} // namespace kyvo::server
