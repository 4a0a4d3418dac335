/*
 * Runs expat over a document held in memory and turns its callbacks into delegate calls. parse
 * creates the expat reader with itself as user data and feeds it the text; the static handlers in
 * Context get the parser back from that pointer, record the position and call the delegate.
 * Aborting only sets a flag, which the handlers turn into an expat stop once the delegate returns.
 */
#include "Platform/Foundation/XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Platform {

struct XMLParser::Context {
    static XMLParser& self(void* userData) { return *static_cast<XMLParser*>(userData); }

    static void updatePosition(XMLParser& p) {
        auto* expat = static_cast<XML_Parser>(p.expat_);
        // Expat counts columns from 0, hence the added one below.
        p.line_ = static_cast<long>(XML_GetCurrentLineNumber(expat));
        p.column_ = static_cast<long>(XML_GetCurrentColumnNumber(expat)) + 1;
    }

    static void stopIfAborted(XMLParser& p) {
        // XML_FALSE makes the stop final. Expat may still deliver an event after it, which is why
        // the handlers test aborted_ first.
        if (p.aborted_) XML_StopParser(static_cast<XML_Parser>(p.expat_), XML_FALSE);
    }

    static void start(void* userData, const XML_Char* name, const XML_Char** atts) {
        XMLParser& p = self(userData);
        if (p.aborted_ || !p.delegate_) return;
        updatePosition(p);
        Attributes attributes;
        // Expat passes names and values in turn, ended by a null: {"id", "7", null} gives id = 7.
        for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2)
            attributes.emplace(atts[i], atts[i + 1]);
        p.delegate_->parserDidStartElement(p, name, attributes);
        stopIfAborted(p);
    }

    static void end(void* userData, const XML_Char* name) {
        XMLParser& p = self(userData);
        if (p.aborted_ || !p.delegate_) return;
        updatePosition(p);
        p.delegate_->parserDidEndElement(p, name);
        stopIfAborted(p);
    }

    // The text is not terminated, so the length counts. Expat may split one run of text over
    // several calls, and the delegate has to join them.
    static void characters(void* userData, const XML_Char* text, int length) {
        XMLParser& p = self(userData);
        if (p.aborted_ || !p.delegate_ || length <= 0) return;
        updatePosition(p);
        p.delegate_->parserFoundCharacters(p, std::string(text, static_cast<std::size_t>(length)));
        stopIfAborted(p);
    }
};

std::unique_ptr<XMLParser> XMLParser::parserWithContentsOfFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return nullptr;
    return std::make_unique<XMLParser>(contents.str());
}

XMLParser::XMLParser(std::string data) : data_(std::move(data)) {}

bool XMLParser::parse() {
    XML_Parser expat = XML_ParserCreate(nullptr);
    if (!expat) {
        error_ = "Failed to create the XML reader";
        return false;
    }
    expat_ = expat;
    // An abort asked for before this point is forgotten; each parse starts afresh from the first
    // byte.
    aborted_ = false;
    error_.reset();
    XML_SetUserData(expat, this);
    XML_SetElementHandler(expat, &Context::start, &Context::end);
    XML_SetCharacterDataHandler(expat, &Context::characters);

    // Fed in pieces: the reader's length argument is an int.
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t n = std::min(kChunk, data_.size() - offset);
        // Empty data still makes one call, with length 0 and the last flag set, so expat can
        // report the missing root element.
        const bool last = offset + n == data_.size();
        status = XML_Parse(expat, data_.data() + offset, static_cast<int>(n), last ? 1 : 0);
        offset += n;
        if (status != XML_STATUS_OK || last) break;
    } while (true);

    // Read before the error is reported, so the delegate sees where parsing stopped.
    line_ = static_cast<long>(XML_GetCurrentLineNumber(expat));
    column_ = static_cast<long>(XML_GetCurrentColumnNumber(expat)) + 1;
    bool ok = status == XML_STATUS_OK && !aborted_;
    // Expat also returns an error status for a stopped parse, so aborted_ tells an abort from
    // malformed text.
    if (status == XML_STATUS_ERROR && !aborted_) {
        const XML_Error code = XML_GetErrorCode(expat);
        const XML_LChar* text = XML_ErrorString(code);
        error_ = text ? text : "XML error";
        if (delegate_) delegate_->parserParseErrorOccurred(*this, *error_);
        ok = false;
    }
    XML_ParserFree(expat);
    expat_ = nullptr;
    return ok;
}

}  // namespace Platform
