#pragma once

// The multipart/form-data reader of the update upload, fed the body in pieces of any size as
// they arrive. The body is read as lines cut at LF: a line that begins with "--" and the
// boundary starts a new part, the part's header lines run to the first blank line, and the
// content of the part named "file" goes to a file while every other part's content becomes
// the value of its field. The CR LF in front of a delimiter line belongs to the delimiter.
//
// Memory stays bounded whatever the body: a content line of the file part is written out
// as soon as it cannot be a delimiter line any more, and field values and header lines are
// held to maxFieldBytes (a longer field is noted as cut).

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

using FormFields = std::map<std::string, std::string>;

// Splits a header or content-type line at its semicolons into key and value pieces, trimmed
// of blanks and double quotes; a key already in the map keeps its first value.
void splitHeaderLine(FormFields& map, std::string_view line);

// The boundary of a multipart/form-data content type, or empty (with the reason logged,
// when `log`) when the type is another or names no boundary.
std::string multipartBoundary(std::string_view contentType, bool log = true);

class MultipartParser {
public:
    static constexpr size_t maxFieldBytes = 64 * 1024;

    // fields receives the form's fields; the part named "file" is stored in a new file made
    // exclusively from fileTemplate (its last six characters "XXXXXX", replaced by a unique
    // tail), whose name becomes that field's value.
    MultipartParser(std::string_view boundary, FormFields& fields, std::string fileTemplate);
    ~MultipartParser();
    MultipartParser(const MultipartParser&) = delete;
    MultipartParser& operator=(const MultipartParser&) = delete;

    void feed(std::string_view bytes);
    // The body has ended: the last line is handled and the file closed.
    void finish();

    // The file could not be created or a write to it failed.
    bool fileFailed() const { return m_fileFailed; }
    // A field value (other than the file) was longer than maxFieldBytes and was cut.
    bool fieldCut() const { return m_fieldCut; }
    // The part named "file" has begun (its file was created, or tried).
    bool fileOpened() const { return m_fileOpened; }
    // The file was made: filePath() names it.
    bool fileCreated() const { return m_fileCreated; }
    // The file's name once made, the template before.
    const std::string& filePath() const { return m_filePath; }
    // Bytes of file content written.
    uint64_t fileBytes() const { return m_fileBytes; }

private:
    void endLine(bool byLf);
    void delimiterLine();
    void headerLine(std::string_view line);
    void contentLine(std::string_view line, bool byLf);
    // Bytes of the current line up to (not including) its LF.
    void takeLinePiece(std::string_view piece);
    void write(std::string_view bytes);
    void openFile();
    bool startsWithDelimiter(std::string_view line) const;

    std::string m_delimiter;
    FormFields& m_fields;
    std::string m_filePath;

    FormFields m_headers;
    bool m_headerMode { false };
    bool m_fileMode { false };
    bool m_heldBreak { false };
    std::string m_content;
    bool m_contentCut { false };

    std::string m_line;        // the line so far (while streaming: its last byte only)
    bool m_streaming { false }; // the start of the current line has gone to the file
    bool m_lineCut { false };   // the current line outgrew the limit; the rest is dropped

    std::FILE* m_file { nullptr };
    bool m_fileOpened { false };
    bool m_fileCreated { false };
    bool m_fileFailed { false };
    bool m_fieldCut { false };
    uint64_t m_fileBytes { 0 };
    bool m_finished { false };
};
