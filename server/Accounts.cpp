// Accounts.cpp - the accounts file and the password check.
#include "Accounts.h"

#include <fstream>
#include <sstream>

namespace kyvo::server {

bool ConstantTimeEquals(const std::string& inA, const std::string& inB)
{
    // Walk the longer one whole so that the time tells nothing of a prefix.
    const size_t n = inA.size() > inB.size() ? inA.size() : inB.size();
    unsigned char diff = inA.size() == inB.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = i < inA.size() ? static_cast<unsigned char>(inA[i]) : 0;
        const unsigned char b = i < inB.size() ? static_cast<unsigned char>(inB[i]) : 0;
        diff = static_cast<unsigned char>(diff | (a ^ b));
    }
    return diff == 0;
}

bool Accounts::Load(const std::string& inPath, std::string& outError)
{
    std::ifstream in(inPath, std::ios::binary);
    if (!in) {
        outError = "cannot read the accounts file " + inPath;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return LoadFromText(text.str(), outError);
}

bool Accounts::LoadFromText(const std::string& inText, std::string& outError)
{
    fAccounts.clear();
    std::istringstream lines(inText);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            // Never echo the line: it may hold a password.
            outError = "accounts file line " + std::to_string(number) + " is not \"user:password\"";
            return false;
        }
        fAccounts.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    return true;
}

bool Accounts::Check(const std::string& inUser, const std::string& inPassword) const
{
    bool found = false;
    for (const auto& [user, password] : fAccounts) {
        // Every account is compared, so the time does not tell which user exists.
        const bool match = ConstantTimeEquals(user, inUser) & ConstantTimeEquals(password, inPassword);
        found = found || match;
    }
    return found;
}

} // namespace kyvo::server
