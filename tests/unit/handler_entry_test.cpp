/*
 * Checks the text handling behind a desktop entry that registers a program for a URL scheme. A
 * path becomes an Exec value, a scheme becomes a MIME type, and both go into a new entry or are
 * merged into an existing one. The tests pass strings in and compare strings out; no desktop file
 * is touched.
 */
#include "platform/facilities/handler_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

const std::string mime = "x-scheme-handler/plenvak";
const std::string exec = "\"/opt/Plenvak.AppImage\" %u";

TEST(HandlerEntry, ExecQuotesThePathSoThatItStartsExactlyThatProgram) {
    struct Case {
        std::string path, exec;
    };
    const Case cases[] = {
        {"/usr/bin/plenvak", "\"/usr/bin/plenvak\" %u"},
        {"/home/a b/Plenvak.AppImage", "\"/home/a b/Plenvak.AppImage\" %u"},
        {"/opt/\xff/plenvak", "\"/opt/\xEF\xBF\xBD/plenvak\" %u"},
        {"/tmp/x\" --evil \"", "\"/tmp/x\\\" --evil \\\"\" %u"},
        {"/tmp/$HOME/`id`/a\\b", "\"/tmp/\\$HOME/\\`id\\`/a\\\\b\" %u"},
        {"/tmp/100%u", "\"/tmp/100%%u\" %u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(handler_exec(c.path), c.exec);
    }
    EXPECT_EQ(scheme_mime_type("plenvak"), mime);
}

TEST(HandlerEntry, NewEntryText) {
    EXPECT_EQ(handler_entry("Plenvak", exec, mime),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Plenvak\n"
              "Exec=\"/opt/Plenvak.AppImage\" %u\n"
              "Terminal=false\n"
              "MimeType=x-scheme-handler/plenvak\n"
              "NoDisplay=true\n");
    // A backslash of the Exec value is escaped once more as a key file value.
    EXPECT_NE(handler_entry("Plenvak", "\"/a\\\\b\" %u", mime).find("Exec=\"/a\\\\\\\\b\" %u\n"),
              std::string::npos);
}

TEST(HandlerEntry, MimeTypeGoesInFrontUnlessListed) {
    struct Case {
        std::string list;
        std::optional<std::string> merged;
    };
    // The result always ends in ";" and drops empty pieces, so "text/html;;image/png;" comes out
    // with single separators. nullopt means the type is already listed and nothing needs writing.
    const Case cases[] = {
        {"", mime + ";"},
        {"text/html", mime + ";text/html;"},
        {"text/html;", mime + ";text/html;"},
        {"text/html;;image/png;", mime + ";text/html;image/png;"},
        {mime, std::nullopt},
        {"text/html;" + mime + ";", std::nullopt},
        // only a whole piece counts
        {mime + "x;", mime + ";" + mime + "x;"},
        {"x-scheme-handler/plenvak2", mime + ";x-scheme-handler/plenvak2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(with_mime_type(c.list, mime), c.merged);
    }
}

TEST(HandlerEntry, AnEntryThereIsMendedInPlace) {
    using Action = EntryUpdate::Action;
    struct Case {
        std::string name, existing;
        Action action;
        std::string text;  // when written
    };
    // Keys that exist are changed where they stand, while missing ones are appended, MimeType
    // before Exec. A readable file without the Desktop Entry group is left alone; only text that
    // does not parse as a key file asks for replacement.
    const Case cases[] = {
        {"already right",
         "[Desktop Entry]\nType=Application\nName=Plenvak\nExec=" + exec + "\nMimeType=text/html;" +
             mime + ";\n",
         Action::keep, ""},
        {"type added in front, Exec replaced, the rest kept",
         "# mine\n[Desktop Entry]\nType=Application\nName=Plenvak\nName[de]=Plenvak DE\n"
         "Exec=/old/plenvak %u\nMimeType=text/html;\nX-Mine=1\n\n[Desktop Action new]\nName=New\n",
         Action::write,
         // GLib's writer keeps a comment at the top apart from the first group
         "# mine\n\n[Desktop Entry]\nType=Application\nName=Plenvak\nName[de]=Plenvak DE\n"
         "Exec=" +
             exec + "\nMimeType=" + mime +
             ";text/html;\nX-Mine=1\n\n[Desktop Action new]\nName=New\n"},
        {"no MimeType and no Exec", "[Desktop Entry]\nName=Plenvak\n", Action::write,
         "[Desktop Entry]\nName=Plenvak\nMimeType=" + mime + ";\nExec=" + exec + "\n"},
        {"only Exec differs", "[Desktop Entry]\nExec=\"/opt/Other\" %u\nMimeType=" + mime + ";\n",
         Action::write, "[Desktop Entry]\nExec=" + exec + "\nMimeType=" + mime + ";\n"},
        {"no Desktop Entry group", "[Something Else]\nExec=x\n", Action::keep, ""},
        {"not a key file", "this is not\x01 a key file\n[[[", Action::replace, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryUpdate u = update_handler_entry(c.existing, exec, mime);
        EXPECT_EQ(u.action, c.action);
        // The other actions carry no expected text, so only the action itself is checked for them.
        if (c.action == Action::write) EXPECT_EQ(u.text, c.text);
    }
}

}  // namespace
}  // namespace platform
