#pragma once

// Draws a ring scale into an SVG ring template. The template marks the paper ring's inner and
// outer edge as circle arcs ("left", "right"), where the scale starts and ends ("infinity",
// "close") and the two lines the ring's name goes between ("textTop", "textBottom"); groups
// with the id "remove" are construction aids and go. Marks and texts are placed in ring
// coordinates: a fraction along the scale and a fraction across the band between the arcs.

#include <string>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct _xmlXPathContext xmlXPathContext;

class Printer {
public:
    struct Point {
        float x;
        float y;
    };
    struct Arc {
        Point centre;
        float radius;
    };
    struct Line {
        Point start;
        Point end;
    };
    struct Span {
        Point inner;
        Point point;
    };
    enum Anchor { Start = 0, Middle = 1, End = 2 };

    Printer(int lineGroups, int textGroups);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    void load(const char* templatePath);
    // The point on the inner arc and the one a fraction across the band, both at along.
    Span pointAt(float along, float across) const;
    void addLine(int group, float along, float lengthFraction, float width);
    void addText(int anchor, const std::string& text, int group, float along, float across, float dy, float size,
                 float rotation);
    void addTitle(const char* text, bool rotated);
    // Fixed markup of our own (rulers, notes), appended to the root element.
    void appendToRoot(const char* markup);
    // Replaces the file at path atomically (AtomicFile.h); throws on failure.
    void save(const char* path);

    const Arc& leftArc() const { return m_left; }
    const Arc& rightArc() const { return m_right; }
    const Line& closeLine() const { return m_close; }
    float infinityAngle() const { return m_infinityAngle; }
    float closeAngle() const { return m_closeAngle; }

    static std::vector<std::string> tokenize(const std::string& d);
    static Arc parseArc(const std::string& d);
    static Line parseLine(const std::string& d);

private:
    std::vector<xmlNode*> find(const char* xpath);
    void removeAll(const char* xpath);
    std::string attribute(const char* xpath, const char* name);
    void appendMarkup(xmlNode* parent, const char* markup);
    xmlNode* root() const;
    // A text at a point: a translated group holding a rotated text element.
    xmlNode* openText(xmlNode* parent, Point at, int anchor, float rotation);
    void addSpan(xmlNode* text, const std::string& content, float dy, float size);

    xmlDoc* m_document { nullptr };
    xmlXPathContext* m_xpath { nullptr };
    int m_textGroupCount;
    std::vector<xmlNode*> m_textGroups;
    int m_lineGroupCount;
    std::vector<xmlNode*> m_lineGroups;
    Arc m_left {};
    Arc m_right {};
    Line m_infinity {};
    Line m_close {};
    Line m_textTop {};
    Line m_textBottom {};
    float m_infinityAngle { 0 };
    float m_closeAngle { 0 };
};
