// The host messages: the outgoing builders, the parser of an incoming message, its
// readers and the checksum of the exported application files. Every value from the host
// is checked before it names a file or changes a flag.

#include "engine/db/app_controller.h"
#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/devices/core/trace.h"
#include "engine/handling/handling_common.h"
#include "engine/host/host_link.h"
#include "win/paths.h"

#include <fstream>
#include <sstream>

namespace {

using engine::severity::kScLog;
// Doubles as the sentinel getDataItem returns for a missing item and the readers compare against;
// an item present but empty gives an empty string instead, so the two cases stay apart.
constexpr const char* kNotFound = "Not Found";

using engine::handling::scLog;

// Used both for outgoing messages and for the text that loadAsXmlText hands to the checksum, so a
// change of indent, format flags or encoding here would also change every reported checksum.
std::string render(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text)
{
    // Each pass decodes one character: the lead byte sets how many continuation bytes follow, the
    // smallest code that length may carry and the first payload bits. C0 80 decodes to 0, below
    // the minimum 0x80, and is refused as overlong; ED A0 80 decodes to 0xD800, a surrogate, and
    // is refused too.
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t min = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            // A continuation byte with no lead byte, or a byte from F8 up, cannot start a
            // character.
            return false;
        }
        // The last continuation byte sits at i + extra, so this refuses a character cut off at the
        // end of the text before the loop below could read past it.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The text of a node as the DOM gives it: every character datum below it, in order.
void appendText(pugi::xml_node node, std::string& out)
{
    // Comments and processing instructions add nothing, and nested elements are walked depth
    // first: AB<b>1</b>2 yields AB12.
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            appendText(child, out);
    }
}

// A value from the host that becomes part of a file name.
bool isSafeForPath(const std::string& value) { return value.empty() || win::isSafeName(value); }

// The table is filled on the first call, which C++ makes thread-safe for a function's static. The
// index must be below 256; checkSum masks it. Entry 128 shows the loop: seven shifts bring it to
// 1, and the eighth gives 0xEDB88320.
uint32_t crcTable(uint32_t index)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table[index];
}

}  // namespace

// --- Builders ----------------------------------------------------------------------------------

pugi::xml_node HostLink::newMessage(pugi::xml_document& doc, const std::string& name)
{
    // With a declaration node in the document, pugixml writes this one, encoding included, and not
    // its own default. The node returned is only a handle into doc, so it is usable only while the
    // caller's doc lives.
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node message = doc.append_child("Messages").append_child("Message");
    message.append_attribute("name") = name.c_str();
    return message;
}

void HostLink::keepOutgoing(const pugi::xml_document& doc)
{
    // Rendering needs no lock since doc belongs to the caller. The text and its file copy are then
    // replaced under one lock, so two builders cannot leave them holding different messages. The
    // mutex is recursive, so a caller already holding lockMessages can build here.
    const std::string text = render(doc);
    std::lock_guard lock(m_messageLock);
    m_outgoing = text;
    writeCopy(kOutgoingMessageFile, text);
}

void HostLink::buildMessage(const std::string& name)
{
    pugi::xml_document doc;
    newMessage(doc, name);
    keepOutgoing(doc);
}

void HostLink::buildWaferBarcode(const std::string& barcode)
{
    pugi::xml_document doc;
    pugi::xml_node item = newMessage(doc, "WaferBarcode").append_child("DataItem");
    item.append_attribute("type") = "s";
    item.text().set(barcode.c_str());
    keepOutgoing(doc);
}

void HostLink::buildWaferLastUsedDie(const std::string& rowCol)
{
    pugi::xml_document doc;
    pugi::xml_node item = newMessage(doc, "WaferLastUsedDieFromTelvaro").append_child("LastUsedDie");
    item.append_attribute("type") = "s";
    item.text().set(rowCol.c_str());
    keepOutgoing(doc);
}

void HostLink::buildTraceabilityData()
{
    pugi::xml_document doc;
    pugi::xml_node message = newMessage(doc, "TraceabilityData");
    // The name comes from the substrateId last stored by getSubstrateId or readRunningData, so one
    // of them has to run first. When the path is refused or the file does not open, the message
    // still goes out, without items.
    const std::string fileName = substrateId + ".txt";
    const auto folder = win::tryMapPath(kTraceFolder);
    const auto path = folder ? win::safeJoin(*folder, fileName) : std::nullopt;
    if (!path) {
        scLog("Trace file name not valid: " + fileName);
    } else if (std::ifstream in(*path, std::ios::binary); in) {
        std::string line;
        while (std::getline(in, line)) {
            // The file is opened in binary mode, so the carriage return of a Windows line end is
            // still there and would otherwise become part of the item. A blank line still yields
            // an empty DataItem.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pugi::xml_node item = message.append_child("DataItem");
            item.append_attribute("type") = "s";
            item.text().set(line.c_str());
        }
    }
    keepOutgoing(doc);
}

void HostLink::buildApplicationCheckSum(const std::string& applicationName)
{
    static constexpr std::pair<const char*, const char*> kItems[] = {
        {"App", ".app"}, {"MC", ".mc"}, {"SC", ".sc"}, {"Die", ".die"}, {"Car", ".car"}};
    pugi::xml_document doc;
    pugi::xml_node message = newMessage(doc, "ApplicationCheckSum");
    // An unsafe name never reaches the file system, yet the message keeps its full shape: all five
    // elements are written, each reading "File Not Found".
    const bool safe = win::isSafeName(applicationName);
    for (const auto& [name, extension] : kItems) {
        pugi::xml_node element = message.append_child(name);
        const std::string path = std::string(kExportFolder) + applicationName + extension;
        if (safe) {
            addFileCheckSumItem(element, path);
        } else {
            element.append_attribute("fileName") = path.c_str();
            element.append_attribute("type") = "l";
            element.text().set("File Not Found");
        }
    }
    keepOutgoing(doc);
}

void HostLink::addFileCheckSumItem(pugi::xml_node element, const std::string& path)
{
    element.append_attribute("fileName") = path.c_str();
    element.append_attribute("type") = "l";
    // Empty text means the path did not map or the file did not load, so a malformed file is
    // reported the same way as a missing one. The checksum is sent as signed decimal and can be
    // negative.
    const std::string text = loadAsXmlText(path);
    if (text.empty())
        element.text().set("File Not Found");
    else
        element.text().set(std::to_string(checkSum(text)).c_str());
}

std::string HostLink::loadAsXmlText(const std::string& path)
{
    const auto local = win::tryMapPath(path);
    if (!local) return {};
    pugi::xml_document doc;
    // Parsing and rendering again normalises the file: with pugixml's default flags comments and
    // whitespace-only text are dropped, so the checksum reflects the XML content and not the
    // file's exact bytes.
    if (!doc.load_file(local->c_str())) return {};
    return render(doc);
}

int32_t HostLink::checkSum(std::string_view bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    auto add = [&crc](unsigned char byte) { crc = crcTable((crc ^ byte) & 0xFF) ^ (crc >> 8); };
    for (char c : bytes) add(static_cast<unsigned char>(c));
    // The closing zero byte is part of the value, so even empty input is changed by one step, from
    // 0xFFFFFFFF to 0x2DFD1072. Dropping it would alter every checksum.
    add(0);
    return static_cast<int32_t>(crc);
}

// --- Parser and readers ------------------------------------------------------------------------

int32_t HostLink::parseIncoming() { return parseIncomingText(m_incoming); }

int32_t HostLink::parseIncomingText(const std::string& text)
{
    // The text is kept before any check, so after a refused message m_incoming holds the new text
    // while the item list is still that of the last message accepted.
    m_incoming = text;
    // Checked here because pugixml does not itself reject malformed UTF-8 when told the encoding.
    if (!isUtf8(text)) {
        scLog("XML file not Valid");
        return HM_UNKNOWN;
    }
    // Parsed into a separate document so that a failure leaves the previous one, and the nodes
    // m_message refers to, intact.
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
        scLog("XML file not Valid");
        return HM_UNKNOWN;
    }
    // The root element's own name is not checked; only its first "Message" child counts.
    pugi::xml_node message = doc->document_element().child("Message");
    if (!message) {
        scLog("XML file not Valid");
        return HM_UNKNOWN;
    }
    // Moving the pointer leaves the document where it is, so message stays valid. The old document
    // is freed here, which is why m_message has to be replaced right after it.
    m_incomingDoc = std::move(doc);
    m_message = message;
    // Tested after the item list is replaced: a message without a name returns HM_UNKNOWN, but its
    // items can be read.
    pugi::xml_attribute name = message.attribute("name");
    if (!name) {
        scLog("Message without name");
        return HM_UNKNOWN;
    }
    static constexpr std::pair<const char*, HostMessageKind> kKinds[] = {
        {"UploadRecipe", HM_UPLOAD_RECIPE},
        {"ApplicationToRun", HM_APPLICATION_TO_RUN},
        {"ConfirmApplication", HM_CONFIRM_APPLICATION},
        {"RunningData", HM_RUNNING_DATA},
        {"WaferCassetteMap", HM_WAFER_CASSETTE_MAP},
        {"WaferLastUsedDie", HM_WAFER_LAST_USED_DIE},
        {"EndOfHandleLotStatus", HM_END_OF_HANDLE_LOT_STATUS},
    };
    const std::string_view value = name.value();
    for (const auto& [kindName, kind] : kKinds)
        if (value == kindName) return kind;
    return HM_UNKNOWN;
}

bool HostLink::hasItemList() const { return static_cast<bool>(m_message); }

std::string HostLink::getDataItem(const std::string& itemName) const
{
    // Items are matched by element name among the direct children only, and the first match wins.
    // With no message parsed yet, m_message is a null node without children and the answer is "Not
    // Found".
    for (pugi::xml_node node : m_message.children()) {
        if (node.type() != pugi::node_element || itemName != node.name()) continue;
        std::string text;
        appendText(node, text);
        return text;
    }
    return kNotFound;
}

int HostLink::getAppName()
{
    const std::string value = getDataItem("AppName");
    if (value == kNotFound) return 0;
    // The name becomes part of the exported files' names: an unsafe one is refused. A
    // safe name of no application is taken (a new recipe; its checksums read "File Not
    // Found" until its files are exported).
    if (!win::isSafeName(value)) {
        scLog("AppName not valid: " + value);
        return -1;
    }
    appName = value;
    return 1;
}

int HostLink::getSubstrateId()
{
    const std::string value = getDataItem("SubstrateId");
    if (value == kNotFound) return 0;
    // An empty id passes this check and is stored, unlike a missing item, which keeps the old
    // value.
    if (!isSafeForPath(value)) {
        scLog("SubstrateId not valid: " + value);
        return 0;
    }
    substrateId = value;
    return 1;
}

int HostLink::getSlotsToUse()
{
    const std::string value = getDataItem("SlotsToUse");
    if (value == kNotFound) return 0;
    // Stored as received, since it names no file; slotsFromText is what turns such a text into
    // slots.
    slotsToUse = value;
    return 1;
}

int HostLink::isEndOfLot()
{
    const std::string value = getDataItem("IsEndOfLot");
    if (value == kNotFound) return 0;
    const int flag = textToBool(value);
    if (flag < 0) {
        scLog("IsEndOfLot not valid: " + value);
        return 0;
    }
    isEndOfLotFlag = flag;
    return 1;
}

int HostLink::readRunningData()
{
    bool valid = true;
    // A missing flag arrives as "Not Found", which textToBool answers with -1, so missing and
    // malformed are handled alike. Fields are stored one by one without rollback: if only
    // IsPickupNew is bad, the other values are still updated and the result is 0.
    auto readFlag = [&](const char* name, int32_t& field) {
        const int flag = textToBool(getDataItem(name));
        if (flag < 0)
            valid = false;
        else
            field = flag;
    };
    readFlag("IsSubstrateNew", isSubstrateNew);
    readFlag("IsPickupNew", isPickupNew);
    readFlag("IsInPWaferCassetteNew", isInPWaferCassetteNew);
    const std::string id = getDataItem("SubstrateId");
    if (id == kNotFound || !isSafeForPath(id))
        valid = false;
    else
        substrateId = id;
    if (valid) return 1;
    scLog("Running Data not valid");
    return 0;
}

int HostLink::isPickupMaterialNew()
{
    // The kind is ignored, so the answer is 1 even when the text no longer parses; the earlier
    // item list then stays.
    parseIncomingText(m_incoming);
    return 1;
}

int HostLink::textToBool(const std::string& text)
{
    // The match is exact: "True", "1" or " true" all give -1.
    if (text == "true") return 1;
    if (text == "false") return 0;
    return -1;
}

std::array<int32_t, 25> HostLink::slotsFromText(const std::string& text)
{
    constexpr size_t kMaxTokens = 26;
    std::array<int32_t, 25> marked{};
    size_t tokens = 0;
    size_t i = 0;
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '.' || c == '-'; };
    // A dash only separates, it does not span a range: "1, 3-5" marks slots 1, 3 and 5, not 4.
    // Repeated slots use up the token limit but mark the same entry.
    while (i < text.size() && tokens < kMaxTokens) {
        while (i < text.size() && separator(text[i])) ++i;
        // Reached after trailing separators; without it an empty token would be read as 0 and mark
        // slot 0.
        if (i >= text.size()) break;
        const size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        ++tokens;
        // The token's leading decimal integer (a plus sign allowed), 0 when it has none.
        std::string_view token(text.data() + start, i - start);
        if (!token.empty() && token[0] == '+') token.remove_prefix(1);
        uint32_t n = 0;
        for (char c : token) {
            if (c < '0' || c > '9') break;
            n = n * 10 + static_cast<uint32_t>(c - '0');
            // For "300", n goes 3, then 30 held at 25, then 250 held at 25 again, so the token
            // marks nothing.
            if (n >= 25) n = 25;  // stays out of the map, never overflows
        }
        if (n < 25) marked[n] = 1;
    }
    return marked;
}
