// One control per connection key: reading and writing them, the character
// set pair, the picture-format list with its boxes and arrows, and the
// advanced view.
#include "SetupDialogs.h"

#include "ConnectionKeys.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace kyvo::setup {

const Signature gControl[17] = {'eDSN', 'eCMT', 'eSRV', 'ePRT', 'eUID', 'ePWD', 'cSSL', 'eCTM', 'eLTM',
                                'eQTM', 'eDPS', 'lvIM', 'eNCS', 'rUTF', 'cOPQ', 'cMSA', 0};

const Signature configButtons[27] = {'bTMT', 'tCTM', 'eCTM', 'tLTM', 'eLTM', 'tQTM', 'eQTM', 'bIMG', 'cIM0',
                                     'cIM1', 'cIM2', 'cIM3', 'cIM4', 'lvIM', 'UpDn', 'bCHT', 'rUTF', 'rSYS',
                                     'tDPS', 'eDPS', 'tNCS', 'eNCS', 'bCAF', 'cOPQ', 'cMSA', 'bCPT', 0};
const Signature connectButtons[27] = {'bTMT', 'tCTM', 'eCTM', 'tLTM', 'eLTM', 'tQTM', 'eQTM', 'bIMG', 'cIM0',
                                      'cIM1', 'cIM2', 'cIM3', 'cIM4', 'lvIM', 'UpDn', 'bCHT', 'rUTF', 'rSYS',
                                      'tDPS', 'eDPS', 'tNCS', 'eNCS', 'bCAF', 'cOPQ', 'cMSA', 'bCPT', 0};

const char* const gImageFormats[5] = {"TIFF", "GIF", "JPEG", "PNG", "BMP"};
const char* const gImageFormatIdentifiers[5] = {".tiff", ".gif", ".jpg", ".png", ".bmp"};

int32_t gFormatValues[5] = {0, 0, 0, 0, 0};
int32_t gFormatValuesCount = 0;
int32_t gSelectedFormat = -10;

namespace {

constexpr Signature kUTF = 'rUTF';
constexpr Signature kSystem = 'rSYS';
constexpr Signature kAdvanced = 'bADV';
constexpr Signature kList = 'lvIM';
constexpr Signature kFormatBoxes[5] = {'cIM0', 'cIM1', 'cIM2', 'cIM3', 'cIM4'};
constexpr size_t kFieldBytes = 255;

enum class EKind { kNone, kRadio, kCheckBox, kList, kEdit };

EKind KindOf(Signature inControl)
{
    if (inControl == 0)
        return EKind::kNone;
    const std::string name = SignatureName(inControl);
    if (name[0] == 'r')
        return EKind::kRadio;
    if (name[0] == 'c')
        return EKind::kCheckBox;
    if (name[0] == 'l' && name[1] == 'v')
        return EKind::kList;
    return EKind::kEdit;
}

bool EqualNoCase(const std::optional<std::string>& inText, const char* inOther)
{
    return inText.has_value() && strcasecmp(inText->c_str(), inOther) == 0;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trim(const std::string& inText)
{
    size_t start = 0;
    size_t end = inText.size();
    while (start < end && IsSpace(inText[start]))
        ++start;
    while (end > start && IsSpace(inText[end - 1]))
        --end;
    return inText.substr(start, end - start);
}

// The length of the UTF-8 sequence at inPos and its code point; 0 when the
// bytes there are not a valid sequence.
size_t DecodeUTF8(const std::string& inText, size_t inPos, uint32_t& outCode)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(inText[i]); };
    unsigned char lead = byte(inPos);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || inPos + length > inText.size())
        return 0;
    uint32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(inPos + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(inPos + i) & 0x3F);
    }
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    outCode = code;
    return length;
}

void FillList(CSetupWindow& ioWindow)
{
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t i = 0; i < gFormatValuesCount; ++i)
        rows.emplace_back(kImageFormatItemBase + gFormatValues[i], gImageFormats[gFormatValues[i]]);
    ioWindow.SetListRows(rows);
}

std::string ListText()
{
    std::string text;
    for (int32_t i = 0; i < gFormatValuesCount; ++i) {
        if (!text.empty())
            text += ' ';
        text += gImageFormatIdentifiers[gFormatValues[i]];
    }
    return text;
}

} // namespace

std::string CleanFieldText(const std::string& inText)
{
    std::string kept;
    for (size_t pos = 0; pos < inText.size();) {
        uint32_t code = 0;
        size_t length = DecodeUTF8(inText, pos, code);
        if (length == 0) {
            ++pos; // not UTF-8: dropped
            continue;
        }
        bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        if (!control) {
            if (kept.size() + length > kFieldBytes)
                break;
            kept.append(inText, pos, length);
        }
        pos += length;
    }
    return kept;
}

// ---- Reading and writing controls ---------------------------------------------------

std::optional<std::string> CreateACopyOfFormControlText(CSetupWindow& ioWindow, Signature inControl)
{
    switch (KindOf(inControl)) {
    case EKind::kNone:
        return std::nullopt;
    case EKind::kRadio:
        return std::string(ioWindow.GetControlValue(kUTF) != 0 ? "UTF-8" : "System");
    case EKind::kCheckBox:
        return std::string(ioWindow.GetControlValue(inControl) != 0 ? "true" : "false");
    case EKind::kList:
        return ListText();
    case EKind::kEdit:
        break;
    }
    return Trim(CleanFieldText(ioWindow.GetControlText(inControl)));
}

void SetFormControlText(CSetupWindow& ioWindow, Signature inControl, const std::optional<std::string>& inText)
{
    switch (KindOf(inControl)) {
    case EKind::kNone:
        return;
    case EKind::kRadio: {
        bool utf8 = !inText.has_value() || inText->empty() || EqualNoCase(inText, "UTF-8");
        ioWindow.SetControlValue(kUTF, utf8 ? 1 : 0);
        ioWindow.SetControlValue(kSystem, utf8 ? 0 : 1);
        return;
    }
    case EKind::kCheckBox:
        // SSL asks for TLS with "yes" and "1" too: the box shows it.
        if (ioWindow.HasControl(inControl)) {
            const bool checked = inControl == gControl[eKey_SSL]
                                     ? inText.has_value() && IsSSLTrue(qurn::VString(inText->c_str()))
                                     : EqualNoCase(inText, "true");
            ioWindow.SetControlValue(inControl, checked ? 1 : 0);
        }
        return;
    case EKind::kList:
        _SetListView(ioWindow, inText);
        return;
    case EKind::kEdit:
        if (ioWindow.HasControl(inControl))
            ioWindow.SetControlText(inControl, inText.has_value() ? CleanFieldText(*inText) : std::string());
        return;
    }
}

void doRadioChars(CSetupWindow& ioWindow, Signature inControl, int32_t)
{
    if (inControl != kUTF && inControl != kSystem)
        return;
    int32_t value = ioWindow.GetControlValue(inControl);
    ioWindow.SetControlValue(inControl == kUTF ? kSystem : kUTF, value != 0 ? 0 : 1);
}

// ---- Picture formats -------------------------------------------------------------------

int32_t _GetSelectedImageFormats(const std::string& inText, int32_t outIndexes[5])
{
    if (inText.size() < 2)
        return 0;
    int32_t count = 0;
    std::string rest = inText;
    while (!rest.empty() && count < 5) {
        rest = Trim(rest);
        if (rest.empty())
            break;
        size_t end = 0;
        while (end < rest.size() && static_cast<unsigned char>(rest[end]) > 0x20)
            ++end;
        std::string token = rest.substr(0, end);
        rest = end < rest.size() ? rest.substr(end + 1) : std::string();
        for (int32_t i = 0; i < 5; ++i) {
            if (strcasecmp(token.c_str(), gImageFormatIdentifiers[i]) == 0) {
                if (std::find(outIndexes, outIndexes + count, i) == outIndexes + count)
                    outIndexes[count++] = i;
                break;
            }
        }
    }
    return count;
}

void _SetListView(CSetupWindow& ioWindow, const std::optional<std::string>& inText)
{
    for (Signature box : kFormatBoxes)
        if (ioWindow.HasControl(box))
            ioWindow.SetControlValue(box, 0);
    gFormatValuesCount = _GetSelectedImageFormats(inText.value_or(std::string()), gFormatValues);
    for (int32_t i = 0; i < gFormatValuesCount; ++i)
        if (ioWindow.HasControl(kFormatBoxes[gFormatValues[i]]))
            ioWindow.SetControlValue(kFormatBoxes[gFormatValues[i]], 1);
    // A selected format that is no longer listed is no longer selected.
    if (std::find(gFormatValues, gFormatValues + gFormatValuesCount, gSelectedFormat) ==
        gFormatValues + gFormatValuesCount)
        gSelectedFormat = -10;
    FillList(ioWindow);
}

void _AddImageFormat(CSetupWindow& ioWindow, int32_t inIndex)
{
    std::string text = ListText();
    if (!text.empty())
        text += ' ';
    text += gImageFormatIdentifiers[inIndex];
    _SetListView(ioWindow, text);
}

void _RemoveImageFormat(CSetupWindow& ioWindow, int32_t inIndex)
{
    std::string text;
    for (int32_t i = 0; i < gFormatValuesCount; ++i) {
        if (gFormatValues[i] == inIndex)
            continue;
        if (!text.empty())
            text += ' ';
        text += gImageFormatIdentifiers[gFormatValues[i]];
    }
    _SetListView(ioWindow, text);
}

void doCheckPictureFormat(CSetupWindow& ioWindow, Signature inControl, int32_t)
{
    int32_t index = static_cast<int32_t>(inControl & 0xFF) - '0';
    if (index < 0 || index > 4)
        return;
    if (ioWindow.GetControlValue(inControl) != 0)
        _AddImageFormat(ioWindow, index);
    else
        _RemoveImageFormat(ioWindow, index);
}

void doSpinUpDown(CSetupWindow& ioWindow, Signature, int32_t inPart)
{
    if (gSelectedFormat < 0)
        return;
    int32_t* end = gFormatValues + gFormatValuesCount;
    int32_t* found = std::find(gFormatValues, end, gSelectedFormat);
    // A format unchecked since it was selected is not in the list.
    if (found == end)
        return;
    int32_t position = static_cast<int32_t>(found - gFormatValues);
    int32_t target = inPart == kPartUpArrow ? position - 1 : inPart == kPartDownArrow ? position + 1 : position;
    if (target < 0 || target >= gFormatValuesCount || target == position)
        return;
    std::swap(gFormatValues[position], gFormatValues[target]);
    _SetListView(ioWindow, ListText());
    ioWindow.RevealListRow(kImageFormatItemBase + gSelectedFormat);
}

void ListRowSelected(int32_t inItem)
{
    int32_t format = inItem & 0xFF;
    if ((inItem & ~0xFF) == kImageFormatItemBase && format < 5)
        gSelectedFormat = format;
}

void ListRowsReordered(CSetupWindow& ioWindow, const std::vector<int32_t>& inItems)
{
    // The new order of the formats listed; anything else is ignored and a
    // format the drag lost keeps its place at the end.
    std::vector<int32_t> order;
    for (int32_t item : inItems) {
        int32_t format = item & 0xFF;
        if ((item & ~0xFF) != kImageFormatItemBase || format >= 5)
            continue;
        if (std::find(gFormatValues, gFormatValues + gFormatValuesCount, format) ==
                gFormatValues + gFormatValuesCount ||
            std::find(order.begin(), order.end(), format) != order.end())
            continue;
        order.push_back(format);
    }
    for (int32_t i = 0; i < gFormatValuesCount; ++i)
        if (std::find(order.begin(), order.end(), gFormatValues[i]) == order.end())
            order.push_back(gFormatValues[i]);
    std::copy(order.begin(), order.end(), gFormatValues);
    (void)ioWindow;
}

// ---- The advanced view -------------------------------------------------------------------

void ShowExtendedDialog(CSetupWindow& ioWindow, const Signature* inAdvanced, bool inPlaceButtonsLow)
{
    const bool open = ioWindow.GetControlValue(kAdvanced) != 0;
    Signature last = 0;
    for (const Signature* control = inAdvanced; control != nullptr && *control != 0; ++control) {
        last = *control;
        if (!ioWindow.HasControl(*control))
            continue;
        ioWindow.ShowControl(*control, open);
        ioWindow.ActivateControl(*control, open);
    }
    Bounds content = ioWindow.GetContentBounds();
    Bounds reference;
    if (!ioWindow.GetControlBounds(open ? last : kAdvanced, reference))
        return;
    const int32_t offset = open || inPlaceButtonsLow ? reference.Height() + 10 : 0;
    for (Signature button : {Signature('TEST'), Signature('CANC'), Signature('OK  ')}) {
        Bounds bounds;
        if (!ioWindow.GetControlBounds(button, bounds))
            continue;
        const int32_t height = bounds.Height();
        bounds.top = reference.top + offset;
        bounds.bottom = bounds.top + height;
        ioWindow.SetControlBounds(button, bounds);
    }
    Bounds ok;
    if (ioWindow.GetControlBounds('OK  ', ok)) {
        content.bottom = content.top + ok.bottom + 10;
        ioWindow.SetContentBounds(content);
    }
}

} // namespace kyvo::setup
