/*
 * Edits an SVG template as a libxml2 tree in memory. load() reads it, takes the ring's geometry
 * from the reference paths and appends empty groups for the sections; the add methods hang new
 * elements into that tree and save() writes it out. pointAt() is the shared step from ring
 * fractions to SVG coordinates. load() must come first, since the tree, the groups and the angles
 * come from it.
 */
#include "Printer.h"

#include "AtomicFile.h"
#include "Log.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Changes the pointer type alone, as libxml2 takes its UTF-8 text as unsigned bytes; nothing is
// copied.
const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

std::string number(float value)
{
    // The longest float just fits: a sign, 39 digits, the point, six decimals and the terminator
    // make 48.
    char text[48];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

// Indexed by Printer::Anchor, so the order must match the enum.
const char* const anchors[] = { "start", "middle", "end" };

} // namespace

// The counts are merely kept here; load() creates the groups.
Printer::Printer(int lineGroups, int textGroups)
    : m_textGroupCount(textGroups)
    , m_lineGroupCount(lineGroups)
{
}

// The XPath context refers to the document and so is freed first. Either may be null when load()
// failed or was not called.
Printer::~Printer()
{
    if (m_xpath)
        xmlXPathFreeContext(m_xpath);
    if (m_document)
        xmlFreeDoc(m_document);
}

void Printer::load(const char* templatePath)
{
    // A local file of the device: no network, no DTD, entities left unexpanded.
    m_document = xmlReadFile(templatePath, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A missing file, a malformed one and one without a root element all end here with the same
    // message.
    if (!m_document || !root())
        RAISE_ERROR("File %s not found", templatePath);
    m_xpath = xmlXPathNewContext(m_document);
    if (!m_xpath)
        RAISE_ERROR("Unable to create new XPath context");
    // XPath knows no default namespace: without this prefix the searches below would find no SVG
    // element.
    xmlXPathRegisterNs(m_xpath, x("svg"), x("http://www.w3.org/2000/svg"));

    // Each reference path must occur exactly once, or attribute() raises an error.
    m_left = parseArc(attribute("//svg:path[@id='left']", "d"));
    m_right = parseArc(attribute("//svg:path[@id='right']", "d"));
    m_infinity = parseLine(attribute("//svg:path[@id='infinity']", "d"));
    m_close = parseLine(attribute("//svg:path[@id='close']", "d"));
    m_textTop = parseLine(attribute("//svg:path[@id='textTop']", "d"));
    m_textBottom = parseLine(attribute("//svg:path[@id='textBottom']", "d"));
    // Done after the geometry is read, in case a reference path lies inside such a group. The
    // template needs at least one, since find() treats no match as an error.
    removeAll("//svg:g[@id='remove']");

    xmlNode* svg = root();
    char id[32];
    // Text groups come before line groups, and SVG paints in document order, so marks lie over
    // texts.
    for (int i = 0; i < m_textGroupCount; ++i) {
        std::snprintf(id, sizeof id, "Section%iText", i);
        xmlNode* group = xmlNewChild(svg, svg->ns, x("g"), nullptr);
        xmlNewProp(group, x("id"), x(id));
        m_textGroups.push_back(group);
    }
    for (int i = 0; i < m_lineGroupCount; ++i) {
        std::snprintf(id, sizeof id, "Section%iLine", i);
        xmlNode* group = xmlNewChild(svg, svg->ns, x("g"), nullptr);
        xmlNewProp(group, x("id"), x(id));
        m_lineGroups.push_back(group);
    }

    // atan2 rather than the plain arc tangent: the same angles for a scale on the right of
    // the centre, and the right ones on the left of it (a scale crossing the far side of the
    // centre, at 180 degrees, still cannot be drawn).
    m_infinityAngle = std::atan2(m_infinity.start.y - m_left.centre.y, m_infinity.start.x - m_left.centre.x);
    // Angles are taken about the left arc's centre. With y growing downwards, a close start
    // straight below it, such as (100,150) for centre (100,100), gives 90 degrees.
    m_closeAngle = std::atan2(m_close.start.y - m_left.centre.y, m_close.start.x - m_left.centre.x);

    const double degrees = 180.0 / M_PI;
    LOG(DebugLight, "Left: %.1fx%.1f / %.1f", double(m_left.centre.x), double(m_left.centre.y), double(m_left.radius));
    LOG(DebugLight, "Right: %.1fx%.1f / %.1f", double(m_right.centre.x), double(m_right.centre.y),
        double(m_right.radius));
    LOG(DebugLight, "Infinity: %.1fx%.1f / %.1fx%.1f @ %.3fdeg", double(m_infinity.start.x),
        double(m_infinity.start.y), double(m_infinity.end.x), double(m_infinity.end.y),
        double(m_infinityAngle) * degrees);
    LOG(DebugLight, "Close: %.1fx%.1f / %.1fx%.1f @ %.3fdeg", double(m_close.start.x), double(m_close.start.y),
        double(m_close.end.x), double(m_close.end.y), double(m_closeAngle) * degrees);
    LOG(DebugLight, "TextTop: %.1fx%.1f / %.1fx%.1f", double(m_textTop.start.x), double(m_textTop.start.y),
        double(m_textTop.end.x), double(m_textTop.end.y));
    LOG(DebugLight, "TextBottom: %.1fx%.1f / %.1fx%.1f", double(m_textBottom.start.x), double(m_textBottom.start.y),
        double(m_textBottom.end.x), double(m_textBottom.end.y));
}

xmlNode* Printer::root() const
{
    return xmlDocGetRootElement(m_document);
}

// Returns at least one node or raises an error. The node pointers are copied out because the
// result object is freed; the nodes still belong to the document.
std::vector<xmlNode*> Printer::find(const char* xpath)
{
    xmlXPathObject* result = xmlXPathEvalExpression(x(xpath), m_xpath);
    if (!result || !result->nodesetval || result->nodesetval->nodeNr == 0) {
        xmlXPathFreeObject(result);
        RAISE_ERROR("Search for %s failed", xpath);
    }
    std::vector<xmlNode*> nodes(result->nodesetval->nodeTab, result->nodesetval->nodeTab + result->nodesetval->nodeNr);
    xmlXPathFreeObject(result);
    return nodes;
}

void Printer::removeAll(const char* xpath)
{
    for (xmlNode* node : find(xpath)) {
        // xmlFreeNode does not unlink, so the parent would otherwise keep a pointer to freed
        // memory.
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
}

std::string Printer::attribute(const char* xpath, const char* name)
{
    const std::vector<xmlNode*> nodes = find(xpath);
    // Two elements sharing the id would leave the geometry ambiguous.
    if (nodes.size() != 1)
        RAISE_ERROR("Need exactly one node for %s", xpath);
    xmlChar* value = xmlGetProp(nodes[0], x(name));
    if (!value)
        RAISE_ERROR("Attribute %s not found for node %s", name, xpath);
    // xmlGetProp returns an allocated copy, which has to be released after the text is taken.
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// A letter is a token of its own, so "m 1,2h3" gives m, 1, 2, h, 3. A minus sign does not
// separate: "1-2" stays one token.
std::vector<std::string> Printer::tokenize(const std::string& d)
{
    std::vector<std::string> tokens;
    std::string current;
    const auto flush = [&] {
        if (!current.empty())
            tokens.push_back(current);
        current.clear();
    };
    for (const char c : d) {
        if (c == '\n' || c == '\r' || c == ',' || c == ' ') {
            flush();
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            flush();
            tokens.emplace_back(1, c);
        } else {
            current += c;
        }
    }
    flush();
    return tokens;
}

Printer::Arc Printer::parseArc(const std::string& d)
{
    const std::vector<std::string> t = tokenize(d);
    // Eleven tokens: m x y a rx ry rotation large sweep x y.
    if (t.size() < 11 || (t[0] != "m" && t[0] != "M") || (t[3] != "a" && t[3] != "A"))
        RAISE_ERROR("Invalid arc string expected 'm' and 'a': %s", d.c_str());
    const float x0 = std::stof(t[1]);
    const float y0 = std::stof(t[2]);
    const float r = std::stof(t[4]);
    // Compared exactly, so both radii must be written as the same number.
    if (std::stof(t[5]) != r)
        RAISE_ERROR("Arc is supposed to be a circle: %s", d.c_str());
    float x1 = std::stof(t[9]);
    float y1 = std::stof(t[10]);
    // The arc's letter alone decides this; a path's first move is absolute for m and M alike.
    if (t[3] == "a") {
        x1 += x0;
        y1 += y0;
    }
    // The centre to the right of the way from start to end; the flags are not read.
    const float m = (x1 - x0) / 2;
    const float l = (y1 - y0) / 2;
    // Half the distance between the end points. They must differ and lie at most two radii apart
    // for the centre to exist.
    const float o = std::sqrt(m * m + l * l);
    const float h = std::sqrt(r * r - o * o);
    // From (0,0) to (6,0) with radius 5: m is 3, l is 0, o is 3 and h is 4, which puts the centre
    // at (3,-4).
    return Arc { { x0 + m + l * h / o, y0 + l - m * h / o }, r };
}

// "m 10,20 h 5" ends at (15,20), "M 10,20 H 5" at (5,20).
Printer::Line Printer::parseLine(const std::string& d)
{
    const std::vector<std::string> t = tokenize(d);
    if (t.size() < 5 || (t[0] != "m" && t[0] != "M"))
        RAISE_ERROR("Invalid line string expected 'm': %s", d.c_str());
    const Point start { std::stof(t[1]), std::stof(t[2]) };
    if (t[3] == "h" || t[3] == "H") {
        const float v = std::stof(t[4]);
        return Line { start, { t[3] == "h" ? start.x + v : v, start.y } };
    }
    if (t[3] == "v" || t[3] == "V") {
        const float v = std::stof(t[4]);
        return Line { start, { start.x, t[3] == "v" ? start.y + v : v } };
    }
    // A second pair without a letter continues the move as a line, relative after m and absolute
    // after M. Another letter here, such as l, makes stof throw.
    Point end { std::stof(t[3]), std::stof(t[4]) };
    if (t[0] == "m") {
        end.x += start.x;
        end.y += start.y;
    }
    return Line { start, end };
}

Printer::Span Printer::pointAt(float along, float across) const
{
    // Along 0 is infinity and 1 is close; with angles of 0 and 90 degrees, 0.5 gives 45. Values
    // outside 0..1 are not clamped and run past the ends.
    const float theta = m_infinityAngle + (m_closeAngle - m_infinityAngle) * along;
    const Point p { m_left.centre.x + m_left.radius * std::cos(theta), m_left.centre.y + m_left.radius * std::sin(theta) };
    const Point q { m_right.centre.x + m_right.radius * std::cos(theta),
                    m_right.centre.y + m_right.radius * std::sin(theta) };
    return Span { p, { p.x + (q.x - p.x) * across, p.y + (q.y - p.y) * across } };
}

void Printer::addLine(int group, float along, float lengthFraction, float width)
{
    if (group < 0 || group >= int(m_lineGroups.size()))
        RAISE_ERROR("No line group %i", group);
    const Span s = pointAt(along, lengthFraction);
    xmlNode* parent = m_lineGroups[size_t(group)];
    xmlNode* path = xmlNewChild(parent, parent->ns, x("path"), nullptr);
    // The width is in millimetres, while the path's coordinates are in the template's own units.
    const std::string style = "fill:none;stroke:#000000;stroke-width:" + number(width) + "mm;stroke-linecap:butt";
    const std::string d = "M " + number(s.inner.x) + "," + number(s.inner.y) + " " + number(s.point.x) + ","
        + number(s.point.y);
    xmlNewProp(path, x("style"), x(style.c_str()));
    xmlNewProp(path, x("d"), x(d.c_str()));
    xmlNewProp(path, x("id"), x(("lineAt" + number(along)).c_str()));
}

// The group moves the origin to the point, so the rotation inside it turns the text about that
// point and not about the page's corner. An anchor outside 0..2 becomes "start".
xmlNode* Printer::openText(xmlNode* parent, Point at, int anchor, float rotation)
{
    xmlNode* group = xmlNewChild(parent, parent->ns, x("g"), nullptr);
    xmlNewProp(group, x("transform"), x(("translate(" + number(at.x) + "," + number(at.y) + ")").c_str()));
    xmlNode* text = xmlNewChild(group, parent->ns, x("text"), nullptr);
    xmlNewProp(text, x("text-anchor"), x(anchors[anchor >= 0 && anchor <= 2 ? anchor : 0]));
    xmlNewProp(text, x("transform"), x(("rotate(" + number(rotation) + ")").c_str()));
    return text;
}

void Printer::addSpan(xmlNode* text, const std::string& content, float dy, float size)
{
    // The content is a text node: whatever it holds is escaped when saved, never markup.
    xmlNode* span = xmlNewChild(text, text->ns, x("tspan"), nullptr);
    xmlNewProp(span, x("font-size"), x((number(size * 1.4f) + "mm").c_str()));
    xmlNewProp(span, x("dy"), x((number(dy) + "mm").c_str()));
    xmlAddChild(span, xmlNewText(x(content.c_str())));
}

void Printer::addText(int anchor, const std::string& text, int group, float along, float across, float dy, float size,
                      float rotation)
{
    if (group < 0 || group >= int(m_textGroups.size()))
        RAISE_ERROR("No text group %i", group);
    // Just the point across the band is used, not the one on the inner arc.
    xmlNode* element = openText(m_textGroups[size_t(group)], pointAt(along, across).point, anchor, rotation);
    addSpan(element, text, dy, size);
}

void Printer::addTitle(const char* text, bool rotated)
{
    // Centred on the textTop line. A rotated title takes the smaller y, which is higher on the
    // page, an upright one the larger.
    const Point at { m_textTop.start.x + (m_textTop.end.x - m_textTop.start.x) * 0.5f,
                     rotated ? std::fmin(m_textTop.start.y, m_textBottom.start.y)
                             : std::fmax(m_textTop.start.y, m_textBottom.start.y) };
    xmlNode* element = openText(root(), at, Middle, rotated ? 180.0f : 0.0f);
    // The size becomes 5 mm after addSpan's factor of 1.4.
    addSpan(element, text, -0.71428573f, 3.5714285f);
}

// Parsing in the parent's context gives the fragment the namespaces in force there. The new nodes
// are a detached list of one or more siblings until they are added; on failure the list is freed
// here.
void Printer::appendMarkup(xmlNode* parent, const char* markup)
{
    xmlNode* list = nullptr;
    const xmlParserErrors result
        = xmlParseInNodeContext(parent, markup, int(std::strlen(markup)), XML_PARSE_NONET | XML_PARSE_NOERROR, &list);
    if (result != XML_ERR_OK || !list) {
        xmlFreeNodeList(list);
        RAISE_ERROR("Could not parse line: %s", markup);
    }
    xmlAddChildList(parent, list);
}

void Printer::appendToRoot(const char* markup)
{
    appendMarkup(root(), markup);
}

void Printer::save(const char* path)
{
    // The whole text is built in memory first, so a failed dump leaves the target file untouched.
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(m_document, &text, &size, "utf-8", 1);
    if (!text || size < 0)
        RAISE_ERROR("Could not write %s", path);
    const std::string markup(reinterpret_cast<const char*>(text), size_t(size));
    xmlFree(text);
    // On the stick: never through a name placed there beforehand, never half a file.
    if (!writeFileAtomically(path, markup))
        RAISE_ERROR("Could not write %s: %s", path, std::strerror(errno));
}
