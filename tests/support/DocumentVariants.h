#pragma once

#include <string>
#include <utility>
#include <vector>

// Saved documents in the forms that once broke the framework's reader or
// could: text that is not UTF-8, nesting, processing instructions. Each sets
// depth to 0.1 and nothing else, and is restorable or refused whole; the
// rules' tests and the processor's run the same table.
struct DocumentVariant
{
    const char* what;
    std::string text;
    bool restorable;
};

inline std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

inline const std::vector<DocumentVariant>& documentVariants()
{
    static const std::vector<DocumentVariant> variants{
        {"not UTF-8, a character cut short at the end",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/></P\xf4", false},
        {"nested a thousand deep",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/>" + repeated("<a>", 1000) + repeated("</a>", 1000) +
             "</Parameters>",
         false},
        {"nested thirty deep, as extra children may be",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/>" + repeated("<a x='/>'>", 30) +
             repeated("</a>", 30) + "</Parameters>",
         true},
        {"nested a thousand deep behind a quote",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/><a ~ x=\"" + repeated("<b>", 1000) + "</Parameters>",
         false},
        {"a processing instruction inside an attribute of a broken tag",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/><a~ x=\"<?x?>text</Parameters>", false},
        {"a processing instruction inside, then text",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/><?x?>text</Parameters>", false},
        {"not UTF-8, a stray continuation byte",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\x80\"/></Parameters>", false},
        {"not UTF-8, an overlong form in a tag name",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/><PAR\xc0\xb2/></Parameters>", false},
        {"not UTF-8, a surrogate", "<Parameters><PARAM id=\"depth\" value=\"0.1\xed\xa0\x80\"/></Parameters>",
         false},
        {"not UTF-8, past U+10FFFF",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\xf4\x90\x80\x80\"/></Parameters>", false},
        {"a character reference cut short at the document's end, which the reader read past",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\"/>&#x", false},
        {"whole character references in a value",
         "<Parameters><PARAM id=\"depth\" value=\"&#48;.&#x31;\"/></Parameters>", true},
        {"a document type whose entity grows as the reader expands it",
         "<!DOCTYPE Parameters [<!ENTITY x \"ab;c&d\">]><Parameters><PARAM id=\"depth\" "
         "value=\"0.1\" n=\"&x;\"/></Parameters>",
         false},
        {"a document type of entities that each name the one before ten times",
         "<!DOCTYPE Parameters [<!ENTITY a \"aaaaaaaaaa\">" +
             []
             {
                 std::string chain;
                 for (char name = 'b'; name <= 'k'; ++name)
                     chain += std::string("<!ENTITY ") + name + " \"" +
                              repeated(std::string("&") + char(name - 1) + ";", 10) + "\">";
                 return chain;
             }() +
             "]><Parameters><PARAM id=\"depth\" value=\"0.1\" n=\"&k;\"/></Parameters>",
         false},
        {"a document type in lower case, which the reader would take for an element",
         "<Parameters><!doctype x><PARAM id=\"depth\" value=\"0.1\"/></Parameters>", false},
        {"a comment and a CDATA section are read",
         "<Parameters><!-- kept --><PARAM id=\"depth\" value=\"0.1\"/><x><![CDATA[<&>]]></x></Parameters>",
         true},
        {"UTF-8 of every length is read",
         "<Parameters><PARAM id=\"depth\" value=\"0.1\" "
         "n=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"/></Parameters>",
         true},
    };
    return variants;
}

// The two documents that declare a document type whose entities the
// framework's reader expands without bound: a few hundred bytes whose entity
// re-inserts a growing tail of itself, and under a mebibyte, one 400 kB
// entity named 150,000 times. A restore must refuse both before any parser
// sees them.
inline std::vector<std::pair<const char*, std::string>> documentTypeAttacks()
{
    return {
        {"an entity that grows as it is expanded",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE Parameters [<!ENTITY x \"ab;c&d\">]>"
         "<Parameters><PARAM id=\"depth\" value=\"&x;\"/></Parameters>"},
        {"a 400 kB entity named 150,000 times",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE Parameters [<!ENTITY e \"" +
             std::string(400000, 'a') + "\">]><Parameters><PARAM id=\"depth\" value=\"" +
             repeated("&e;", 150000) + "\"/></Parameters>"},
    };
}
