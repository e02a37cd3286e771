#include "HeadlessToolkit.h"

#include "SetupDialogs.h"

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include <poll.h>
#include <unistd.h>

namespace kyvo::setup {

namespace {

constexpr int32_t kRowHeight = 30;

const std::vector<Signature> kConfigControls = {
    'eDSN', 'eCMT', 'eSRV', 'ePRT', 'eUID', 'ePWD', 'tPWN', 'cSSL', 'rgTY', 'bADV', 'bTMT', 'tCTM',
    'eCTM', 'tLTM', 'eLTM', 'tQTM', 'eQTM', 'bIMG', 'cIM0', 'cIM1', 'cIM2', 'cIM3', 'cIM4', 'lvIM',
    'UpDn', 'bCHT', 'rUTF', 'rSYS', 'tDPS', 'eDPS', 'tNCS', 'eNCS', 'bCAF', 'cOPQ', 'cMSA', 'bCPT',
    'TEST', 'CANC', 'OK  '};
const std::vector<Signature> kConnectControls = {
    'eCMT', 'eSRV', 'ePRT', 'eUID', 'ePWD', 'cSSL', 'bADV', 'bTMT', 'tCTM', 'eCTM', 'tLTM', 'eLTM', 'tQTM',
    'eQTM', 'bIMG', 'cIM0', 'cIM1', 'cIM2', 'cIM3', 'cIM4', 'lvIM', 'UpDn', 'bCHT', 'rUTF', 'rSYS', 'tDPS',
    'eDPS', 'tNCS', 'eNCS', 'bCAF', 'cOPQ', 'cMSA', 'bCPT', 'CANC', 'OK  '};

std::string Escaped(const std::string& inText)
{
    std::string out;
    for (char c : inText) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

bool Unescape(const std::string& inText, std::string& outText)
{
    outText.clear();
    for (size_t i = 0; i < inText.size(); ++i) {
        if (inText[i] != '\\') {
            outText += inText[i];
            continue;
        }
        if (++i >= inText.size())
            return false;
        switch (inText[i]) {
        case 'n':
            outText += '\n';
            break;
        case 't':
            outText += '\t';
            break;
        case '\\':
            outText += '\\';
            break;
        case 'x': {
            if (i + 2 >= inText.size())
                return false;
            std::string hex = inText.substr(i + 1, 2);
            if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            outText += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool ParseNumber(const std::string& inText, int32_t& outValue)
{
    if (inText.empty() || inText.size() > 9 || inText.find_first_not_of("-0123456789") != std::string::npos)
        return false;
    try {
        outValue = std::stoi(inText);
    } catch (...) {
        return false;
    }
    return true;
}

struct Control {
    std::string text;
    int32_t value = 0;
    bool shown = true;
    bool active = true;
    Bounds bounds;
    ControlHandler handler = nullptr;
};

class CHeadlessWindow : public CSetupWindow {
public:
    CHeadlessWindow(std::string inName, CHeadlessToolkit::Block inBlock, std::string& ioRecord)
        : fName(std::move(inName)), fBlock(std::move(inBlock)), fRecord(ioRecord)
    {
        int32_t row = 0;
        for (Signature signature : WindowControls(fName)) {
            Control& control = fControls[signature];
            control.bounds = Bounds{row * kRowHeight, 10, row * kRowHeight + 20, 390};
            ++row;
        }
        fContent = Bounds{0, 0, row * kRowHeight + 10, 400};
        // The advanced view starts closed.
    }

    std::string GetName() const override { return fName; }
    bool HasControl(Signature inControl) const override { return fControls.count(inControl) != 0; }

    std::string GetControlText(Signature inControl) override
    {
        auto found = fControls.find(inControl);
        return found == fControls.end() ? std::string() : found->second.text;
    }
    void SetControlText(Signature inControl, const std::string& inText) override
    {
        if (auto found = fControls.find(inControl); found != fControls.end())
            found->second.text = inText;
    }
    int32_t GetControlValue(Signature inControl) override
    {
        auto found = fControls.find(inControl);
        return found == fControls.end() ? 0 : found->second.value;
    }
    void SetControlValue(Signature inControl, int32_t inValue) override
    {
        if (auto found = fControls.find(inControl); found != fControls.end())
            found->second.value = inValue;
    }
    void ShowControl(Signature inControl, bool inShow) override
    {
        if (auto found = fControls.find(inControl); found != fControls.end())
            found->second.shown = inShow;
    }
    void ActivateControl(Signature inControl, bool inActive) override
    {
        if (auto found = fControls.find(inControl); found != fControls.end())
            found->second.active = inActive;
    }
    bool GetControlBounds(Signature inControl, Bounds& outBounds) override
    {
        auto found = fControls.find(inControl);
        if (found == fControls.end())
            return false;
        outBounds = found->second.bounds;
        return true;
    }
    void SetControlBounds(Signature inControl, const Bounds& inBounds) override
    {
        if (auto found = fControls.find(inControl); found != fControls.end())
            found->second.bounds = inBounds;
    }
    Bounds GetContentBounds() override { return fContent; }
    void SetContentBounds(const Bounds& inBounds) override { fContent = inBounds; }
    void InstallHandler(Signature inControl, ControlHandler inHandler) override
    {
        if (auto found = fControls.find(inControl); found != fControls.end())
            found->second.handler = inHandler;
    }
    void SetDefaultButtons(Signature inDefault, Signature inCancel) override
    {
        fDefault = inDefault;
        fCancel = inCancel;
    }
    void FocusControl(Signature inControl) override
    {
        if (HasControl(inControl))
            fFocus = inControl;
    }
    void SetTitle(const std::string& inTitle) override { fTitle = inTitle; }
    void SetListRows(const std::vector<std::pair<int32_t, std::string>>& inRows) override { fRows = inRows; }
    void RevealListRow(int32_t) override {}
    void RunAlert(const std::string& inTitle, const std::string& inText) override
    {
        fRecord += "alert " + inTitle + " | " + Escaped(inText) + "\n";
        // A key typed now goes to the alert, which it dismisses.
        if (!fBlock.steps.empty() && fBlock.steps.front().verb == "key") {
            fRecord += "  dismissed by " + fBlock.steps.front().text + "\n";
            fBlock.steps.pop_front();
        }
    }
    bool AskToConfirm(const std::string& inTitle, const std::string& inText, const std::string& inConfirm,
                      const std::string& inKeep) override
    {
        fRecord += "question " + inTitle + " | " + Escaped(inText) + " | " + inKeep + " / " + inConfirm + "\n";
        std::string answer = inKeep;
        std::string how = "default";
        if (!fBlock.steps.empty() && !fBlock.steps.front().working &&
            (fBlock.steps.front().verb == "key" || fBlock.steps.front().verb == "close" ||
             fBlock.steps.front().verb == "choose")) {
            const CHeadlessToolkit::Step step = fBlock.steps.front();
            fBlock.steps.pop_front();
            how = Describe(step);
            if (step.verb == "choose" && (step.text == inConfirm || step.text == inKeep))
                answer = step.text;
            else if (step.verb == "choose")
                how = "default (no answer " + step.text + ")";
        }
        fRecord += "  answered " + answer + " by " + how + "\n";
        return answer == inConfirm;
    }
    bool WaitWhileWorking(int inFd, const std::string& inMessage) override
    {
        fRecord += "working " + Escaped(inMessage) + "\n";
        while (!fBlock.steps.empty() && fBlock.steps.front().working) {
            CHeadlessToolkit::Step step = fBlock.steps.front();
            fBlock.steps.pop_front();
            if (step.verb == "await") {
                step.working = false;
                Play(step);
            } else if ((step.verb == "hit" && step.control == fCancel) || step.verb == "close" ||
                       (step.verb == "key" && step.text == "Escape")) {
                fRecord += "  cancelled by " + Describe(step) + "\n";
                return false;
            } else {
                fRecord += "  ignored " + Describe(step) + "\n";
            }
        }
        // The rest waits until the work ends by itself.
        pollfd done{inFd, POLLIN, 0};
        while (poll(&done, 1, -1) < 0 && errno == EINTR) {
        }
        fRecord += "  ended\n";
        return true;
    }
    void Show() override { RecordState("window " + fName); }
    void Hide() override {}
    void QuitModal() override { fQuit = true; }

    void RunModal() override
    {
        while (!fQuit && !fBlock.steps.empty()) {
            CHeadlessToolkit::Step step = fBlock.steps.front();
            fBlock.steps.pop_front();
            Play(step);
        }
        if (!fQuit)
            Hit('CANC', 0);
        fQuit = false;
        RecordState("closed " + fName);
    }

private:
    void Hit(Signature inControl, int32_t inPart)
    {
        auto found = fControls.find(inControl);
        if (found != fControls.end() && found->second.handler != nullptr)
            found->second.handler(*this, inControl, inPart);
        else if (inControl == 'CANC')
            fQuit = true; // the close button closes a window without handler
    }

    static std::string Describe(const CHeadlessToolkit::Step& inStep)
    {
        if (inStep.control != 0)
            return inStep.verb + " " + SignatureName(inStep.control);
        return inStep.text.empty() ? inStep.verb : inStep.verb + " " + inStep.text;
    }

    void Play(const CHeadlessToolkit::Step& inStep)
    {
        if (inStep.working) {
            fRecord += "  not working: " + Describe(inStep) + "\n";
            return;
        }
        auto found = fControls.find(inStep.control);
        if (inStep.verb == "close") {
            Hit('CANC', 0);
            return;
        }
        if (inStep.verb == "key") {
            const Signature button = inStep.text == "Return" ? fDefault : fCancel;
            auto target = fControls.find(button);
            // A default button that cannot be pressed takes no Return.
            if (inStep.text == "Return" && target != fControls.end() && (!target->second.shown || !target->second.active))
                return;
            Hit(button, 0);
            return;
        }
        if (inStep.verb == "choose") {
            fRecord += "no question for " + Describe(inStep) + "\n";
            return;
        }
        if (inStep.verb == "await") {
            // The window stays open until the file exists (30 s at most).
            for (int i = 0; i < 3000 && access(inStep.text.c_str(), F_OK) != 0; ++i)
                usleep(10000);
            return;
        }
        if (found == fControls.end()) {
            fRecord += "no control " + SignatureName(inStep.control) + "\n";
            return;
        }
        Control& control = found->second;
        const char first = SignatureName(inStep.control)[0];
        if (inStep.verb == "set") {
            control.text = inStep.text;
        } else if (inStep.verb == "value") {
            control.value = inStep.number;
            Hit(inStep.control, 0);
        } else if (inStep.verb == "click") {
            if (first == 'r')
                control.value = 1;
            else if (first == 'c' || inStep.control == 'bADV')
                control.value = control.value != 0 ? 0 : 1;
            Hit(inStep.control, 0);
        } else if (inStep.verb == "hit") {
            Hit(inStep.control, inStep.number);
        } else if (inStep.verb == "select") {
            ListRowSelected(kImageFormatItemBase + inStep.number);
        } else if (inStep.verb == "drag") {
            std::vector<int32_t> items;
            for (const auto& row : fRows)
                if (row.first != kImageFormatItemBase + inStep.number)
                    items.push_back(row.first);
            if (items.size() == fRows.size())
                return; // no such row
            size_t position = std::min<size_t>(static_cast<size_t>(std::max(inStep.second, 0)), items.size());
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(position), kImageFormatItemBase + inStep.number);
            std::vector<std::pair<int32_t, std::string>> rows;
            for (int32_t item : items)
                rows.emplace_back(item, gImageFormats[item & 0xFF]);
            fRows = rows;
            ListRowsReordered(*this, items);
        }
    }

    void RecordState(const std::string& inHeader)
    {
        fRecord += inHeader + "\n";
        for (Signature signature : WindowControls(fName)) {
            const Control& control = fControls[signature];
            const std::string name = SignatureName(signature);
            std::string line = "  " + name + " =";
            if (name[0] == 'e') {
                if (signature == 'ePWD')
                    line += control.text.empty() ? "" : " ****";
                else if (!control.text.empty())
                    line += " " + Escaped(control.text);
            } else if (signature == 'lvIM') {
                for (const auto& row : fRows)
                    line += " " + row.second;
            } else if (name[0] == 'c' || name[0] == 'r' || signature == 'bADV') {
                line += " " + std::to_string(control.value);
            } else if (signature == 'TEST' || signature == 'CANC' || signature == 'OK  ') {
                line += " top " + std::to_string(control.bounds.top);
            } else {
                line.pop_back();
                line.pop_back();
            }
            if (!control.shown)
                line += " (hidden)";
            if (!control.active && control.shown)
                line += " (disabled)";
            fRecord += line + "\n";
        }
        if (!fTitle.empty())
            fRecord += "  title: " + fTitle + "\n";
        if (fFocus != 0)
            fRecord += "  focus: " + SignatureName(fFocus) + "\n";
    }

    std::string fName;
    CHeadlessToolkit::Block fBlock;
    std::string& fRecord;
    std::map<Signature, Control> fControls;
    std::vector<std::pair<int32_t, std::string>> fRows;
    Bounds fContent;
    Signature fDefault = 0;
    Signature fCancel = 'CANC';
    Signature fFocus = 0;
    std::string fTitle;
    bool fQuit = false;
};

} // namespace

const std::vector<Signature>& WindowControls(const std::string& inWindow)
{
    static const std::vector<Signature> kNone;
    if (inWindow == "ConfigDSN")
        return kConfigControls;
    if (inWindow == "DriverConnect")
        return kConnectControls;
    return kNone;
}

bool CHeadlessToolkit::LoadScript(const std::string& inScript, std::string& outWhy)
{
    fBlocks.clear();
    std::istringstream lines(inScript);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& inWhat) {
        outWhy = "script line " + std::to_string(lineNumber) + ": " + inWhat;
        fBlocks.clear();
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        const bool working = verb == "working";
        if (working) {
            space = rest.find(' ');
            verb = rest.substr(0, space);
            rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
            if (verb == "window" || verb == "working")
                return fail("working takes a step");
        }
        if (verb == "window") {
            Block block;
            block.window = rest;
            const std::string missing = " missing";
            if (rest.size() > missing.size() && rest.compare(rest.size() - missing.size(), missing.size(), missing) == 0) {
                block.missing = true;
                block.window = rest.substr(0, rest.size() - missing.size());
            }
            fBlocks.push_back(std::move(block));
            continue;
        }
        if (fBlocks.empty())
            return fail("a step before the first window");
        Step step;
        step.verb = verb;
        step.working = working;
        if (verb == "close") {
            fBlocks.back().steps.push_back(step);
            continue;
        }
        if (verb == "key") {
            if (rest != "Return" && rest != "Escape")
                return fail("key takes Return or Escape");
            step.text = rest;
            fBlocks.back().steps.push_back(step);
            continue;
        }
        if (verb == "await" || verb == "choose") {
            if (rest.empty())
                return fail(verb + " takes a text");
            step.text = rest;
            fBlocks.back().steps.push_back(step);
            continue;
        }
        if (verb != "set" && verb != "click" && verb != "hit" && verb != "value" && verb != "select" &&
            verb != "drag")
            return fail("unknown step " + verb);
        // The signature is 4 bytes and may end in spaces ("OK  ").
        if (rest.size() < 4)
            return fail("no control");
        step.control = SignatureFromName(rest.substr(0, 4));
        std::string argument = rest.size() > 5 ? rest.substr(5) : std::string();
        if (rest.size() > 4 && rest[4] != ' ')
            return fail("a control is four characters");
        if (verb == "set") {
            if (!Unescape(argument, step.text))
                return fail("bad escape");
        } else if (verb == "hit") {
            if (!argument.empty() && !ParseNumber(argument, step.number))
                return fail("bad part");
        } else if (verb == "value" || verb == "select") {
            if (!ParseNumber(argument, step.number))
                return fail("bad number");
        } else if (verb == "drag") {
            size_t blank = argument.find(' ');
            if (blank == std::string::npos || !ParseNumber(argument.substr(0, blank), step.number) ||
                !ParseNumber(argument.substr(blank + 1), step.second))
                return fail("drag takes a format and a position");
        }
        fBlocks.back().steps.push_back(std::move(step));
    }
    return true;
}

bool CHeadlessToolkit::LoadScriptFile(const std::string& inPath, std::string& outWhy)
{
    std::ifstream file(inPath);
    if (!file) {
        outWhy = "Can't read the setup script " + inPath;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return LoadScript(text.str(), outWhy);
}

std::unique_ptr<CSetupWindow> CHeadlessToolkit::CreateWindow(const std::string& inName, int32_t& outStatus,
                                                             std::string& outWhy)
{
    outStatus = 0;
    if (WindowControls(inName).empty()) {
        outStatus = -1;
        outWhy = "No window named " + inName;
        return nullptr;
    }
    Block block;
    if (!fBlocks.empty() && fBlocks.front().window == inName) {
        block = std::move(fBlocks.front());
        fBlocks.pop_front();
    }
    if (block.missing) {
        outStatus = -1;
        outWhy = "The window " + inName + " could not be loaded.";
        fRecord += "missing " + inName + "\n";
        return nullptr;
    }
    return std::make_unique<CHeadlessWindow>(inName, std::move(block), fRecord);
}

} // namespace kyvo::setup
