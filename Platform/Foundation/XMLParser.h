#pragma once
// An event-based XML reader: it walks a document once and tells its delegate about element
// starts (with their attributes), element ends, text and the first error, with the line and
// column it stopped at. Element and attribute names are reported as written (no namespace
// processing); external entities are never loaded.
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Platform {

class XMLParser;

class XMLParserDelegate {
  public:
    virtual ~XMLParserDelegate() = default;
    virtual void parserDidStartElement(XMLParser& /*parser*/, const std::string& /*elementName*/,
                                       const std::map<std::string, std::string>& /*attributes*/) {}
    virtual void parserDidEndElement(XMLParser& /*parser*/, const std::string& /*elementName*/) {}
    virtual void parserFoundCharacters(XMLParser& /*parser*/, const std::string& /*text*/) {}
    /// The document is not well-formed; parsing stops after this call.
    virtual void parserParseErrorOccurred(XMLParser& /*parser*/,
                                          const std::string& /*description*/) {}
};

class XMLParser {
  public:
    using Attributes = std::map<std::string, std::string>;

    /// A reader over the file's contents, or absent when the file cannot be read.
    static std::unique_ptr<XMLParser> parserWithContentsOfFile(const std::string& path);
    /// A reader over `data`.
    explicit XMLParser(std::string data);

    /// The delegate is not owned; it must outlive `parse`.
    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    /// Reads the whole document; true when it was well-formed and not aborted.
    bool parse();
    /// Stops a running `parse` after the current event (no error is reported).
    void abortParsing() { aborted_ = true; }

    /// Where the reader is (during an event) or stopped (after `parse`): line from 1, column
    /// from 1.
    long lineNumber() const { return line_; }
    long columnNumber() const { return column_; }
    /// The error that stopped the last `parse`, if any.
    const std::optional<std::string>& parserError() const { return error_; }

  private:
    struct Context;

    std::string data_;
    XMLParserDelegate* delegate_ = nullptr;
    bool aborted_ = false;
    long line_ = 0;
    long column_ = 0;
    std::optional<std::string> error_;
    void* expat_ = nullptr;  // the running reader, during parse only

    friend struct Context;
};

}  // namespace Platform
