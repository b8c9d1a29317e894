/*
 * Keeps the application's settings in a property set backed by one file. load reads the file once,
 * parsing the whole document or, failing that, salvaging each VALUE element on its own. Every
 * later change marks pending and arms a one-second timer, whose tick, or flush, calls save. save
 * serialises every property, and write passes the text through outputTarget, whyNotWritable and
 * writeWholeFile. A file that is present but unreadable sets whyNotWritten, which blocks every
 * save for the run; each distinct save failure is reported once.
 */
#include "SettingsFile.h"

#include "OutputFile.h"
#include "Paths.h"
#include "StateRules.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// A settings file holds the plug-in's state as base64 and the audio setup:
// a few kilobytes. Anything this large is no settings file of ours.
constexpr std::int64_t kMostSettingsBytes = 16 << 20;
// Changes come in bursts (a knob turned): one write a second at most.
constexpr int kSaveDelayMs = 1000;

const juce::Identifier kRootTag{"PROPERTIES"}, kValueTag{"VALUE"}, kNameAttribute{"name"},
    kValueAttribute{"val"};

std::optional<std::string> homeFolder()
{
    // HOME wins over the password entry; an empty HOME falls through to it.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    // sysconf may return -1 where no limit is set; the floor of 16384 bytes covers that.
    std::vector<char> buffer(static_cast<size_t>(std::max(sysconf(_SC_GETPW_R_SIZE_MAX), 16384L)));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    return std::nullopt;
}

// A value as the framework's properties file reads it: its val attribute,
// or the element it holds, as text.
std::optional<std::pair<juce::String, juce::String>> valueOf(const juce::XmlElement& element)
{
    // Elements other than VALUE, or with no name, are skipped rather than failing the document.
    if (!element.hasTagName(kValueTag.toString()))
        return std::nullopt;
    const auto name = element.getStringAttribute(kNameAttribute);
    if (name.isEmpty())
        return std::nullopt;
    // A child element is a value that was saved as XML; it is turned back into one-line text with
    // no header, which save parses back into a child.
    if (auto* child = element.getFirstChildElement())
        return std::pair{name, child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())};
    return std::pair{name, element.getStringAttribute(kValueAttribute)};
}

std::unique_ptr<juce::XmlElement> parsed(const char* text, int length, juce::String& why)
{
    if (!StateRules::readableText(text, length))
    {
        why = "it is not plain XML text (a document type, an unknown reference, bytes that are not UTF-8)";
        return nullptr;
    }
    juce::XmlDocument document(juce::String::fromUTF8(text, length));
    auto root = document.getDocumentElement();
    if (root == nullptr)
        why =
            document.getLastParseError().isNotEmpty() ? document.getLastParseError() : "it holds no document";
    return root;
}

// The values of a whole settings document, or nullopt with the reason.
std::optional<juce::StringPairArray> wholeDocument(const juce::MemoryBlock& bytes, juce::String& why)
{
    if (bytes.isEmpty())
    {
        why = "it is empty";
        return std::nullopt;
    }
    auto root = parsed(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize()), why);
    if (root == nullptr)
        return std::nullopt;
    if (!root->hasTagName(kRootTag.toString()))
    {
        why = "its document is a <" + root->getTagName() + ">, not a settings document";
        return std::nullopt;
    }
    juce::StringPairArray values;
    for (auto* element : root->getChildIterator())
        if (auto value = valueOf(*element))
            values.set(value->first, value->second);
    return values;
}

// Every value element of a damaged file that still reads whole on its own:
// a file cut short loses only the values it cut.
juce::StringPairArray recoveredValues(const juce::MemoryBlock& bytes)
{
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    juce::StringPairArray values;
    for (auto start = text.find("<VALUE"); start != std::string::npos;)
    {
        const auto next = text.find("<VALUE", start + 1);
        const auto closing = text.find("</VALUE>", start);
        const auto selfClosing = text.find("/>", start);
        auto end = std::string::npos;
        // Each "<VALUE" ends at "/>" when that closes its opening tag, else at the next
        // "</VALUE>". For `<VALUE name="a" val="1"/>`, "/>" sits at 23 and the first '>' at 24, so
        // end is 25. If no '>' follows, npos + 1 wraps to 0 and the "/>" test fails.
        if (selfClosing != std::string::npos && selfClosing < text.find('>', start) + 1)
            end = selfClosing + 2;
        else if (closing != std::string::npos)
            end = closing + 8;
        // Kept only if it ends before the next "<VALUE" starts, so a cut element is never joined
        // to the one after it.
        if (end != std::string::npos && (next == std::string::npos || end <= next))
        {
            juce::String why;
            if (auto element = parsed(text.data() + start, static_cast<int>(end - start), why))
                if (auto value = valueOf(*element))
                    values.set(value->first, value->second);
        }
        start = next;
    }
    return values;
}

// A settings file that is a link (a dotfiles folder's) is written where it
// leads, whether or not that file exists yet; a loop of links stays a link,
// which the writing then refuses.
std::string whereLinksLead(std::string path)
{
    // After 40 hops a loop is left at whichever link it reached.
    constexpr int kMostLinks = 40;
    for (int i = 0; i < kMostLinks; ++i)
    {
        char target[PATH_MAX];
        const auto length = ::readlink(path.c_str(), target, sizeof target);
        // A path that is not a link, or is missing, gives -1; a length that fills the buffer may
        // be cut short, so following stops.
        if (length <= 0 || static_cast<size_t>(length) == sizeof target)
            break;
        const std::string next(target, static_cast<size_t>(length));
        // A relative target is taken from the link's folder: "a/s" leading to "../x" gives
        // "a/../x". With no "/", rfind gives npos, npos + 1 is 0, and the target stands alone.
        path = next.front() == '/' ? next : path.substr(0, path.rfind('/') + 1) + next;
    }
    return path;
}

juce::String systemError(int number)
{
    return juce::String(std::strerror(number));
}
} // namespace

std::optional<std::string> defaultSettingsPath(juce::String& error)
{
    const auto home = homeFolder();
    if (!home)
    {
        error = "no home folder is known (HOME is empty or not set, and the password database names none)";
        return std::nullopt;
    }
    return *home + "/.config/" JucePlugin_Name ".settings";
}

SettingsFile::SettingsFile(const std::optional<std::string>& typedPath, const juce::String& whyNone,
                           bool makeFolder, Report reportTo)
    : path(typedPath.value_or(std::string{})), whyNoPath(whyNone), mayMakeFolder(makeFolder),
      report(std::move(reportTo))
{
    // Resolved once, so load and every write use the link's target.
    path = whereLinksLead(path);
}

SettingsFile::~SettingsFile()
{
    flush();
}

void SettingsFile::load()
{
    if (path.empty())
        return;
    struct stat info
    {
    };
    // A missing file leaves the defaults and allows writing; any other failure leaves the file
    // alone.
    if (::lstat(path.c_str(), &info) != 0)
    {
        if (errno != ENOENT)
            leaveAlone("cannot read the settings file " + shownPath(path) + ": " + systemError(errno));
        return;
    }
    juce::String error;
    // Anything over kMostSettingsBytes, or unreadable, is left alone as well.
    const auto bytes = readSmallFile(path, kMostSettingsBytes, "settings file", error);
    if (!bytes)
    {
        leaveAlone(error);
        return;
    }
    juce::String why;
    if (const auto values = wholeDocument(*bytes, why))
    {
        setLoaded(*values);
        return;
    }
    // The file goes aside even when nothing is recovered.
    const auto recovered = recoveredValues(*bytes);
    setLoaded(recovered);
    keepUnreadable(why, recovered.size());
}

void SettingsFile::leaveAlone(const juce::String& problem)
{
    // Stays set for the whole run, so save refuses every time.
    whyNotWritten = "the file that is there could not be read, and is left as it is";
    report.notice(problem + "; the application starts from its defaults and will not write over it");
}

void SettingsFile::setLoaded(const juce::StringPairArray& values)
{
    // While loading is true, propertyChanged neither marks pending nor arms the timer; the setter
    // restores false on return.
    const juce::ScopedValueSetter<bool> quiet(loading, true);
    for (const auto& key : values.getAllKeys())
        setValue(key, values[key]);
}

// The unreadable file goes aside under a name of its own, never over
// another file; the recovered values are written in its place at once.
void SettingsFile::keepUnreadable(const juce::String& why, int recovered)
{
    char stamp[32];
    const auto now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string kept;
    int error = 0;
    // Tries the stamp, then stamp-2 up to stamp-100. RENAME_NOREPLACE fails with EEXIST instead of
    // replacing, and any other outcome ends the loop. If all 100 exist, error stays EEXIST and the
    // file is left alone.
    for (int attempt = 1; attempt <= 100; ++attempt)
    {
        kept = path + ".unreadable-" + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        error =
            ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (error != EEXIST)
            break;
    }
    const auto what = "the settings file " + shownPath(path) + " could not be read whole (" + why + "); " +
                      juce::String(recovered) + (recovered == 1 ? " value was" : " values were") +
                      " recovered";
    if (error != 0)
    {
        leaveAlone(what + ", but the file could not be kept under another name (" + systemError(error) + ")");
        return;
    }
    report.notice(what + ", and the file is kept as " + shownPath(kept));
    // Written at once, so the path again holds a readable file with the recovered values.
    pending = true;
    save();
}

void SettingsFile::propertyChanged()
{
    if (loading)
        return;
    pending = true;
    // A running timer is not restarted, so a steady stream of changes still saves each second
    // rather than being put off.
    if (!isTimerRunning())
        startTimer(kSaveDelayMs);
}

void SettingsFile::timerCallback()
{
    // Stopped first: the timer serves as a one-shot.
    stopTimer();
    save();
}

void SettingsFile::flush()
{
    stopTimer();
    if (pending)
        save();
}

void SettingsFile::save()
{
    // pending stays true on every failure, so the next change or flush tries again.
    if (path.empty())
        return failed(whyNoPath);
    if (whyNotWritten.isNotEmpty())
        return failed(whyNotWritten);
    juce::XmlElement document(kRootTag);
    const auto& all = getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* element = document.createNewChildElement(kValueTag);
        element->setAttribute(kNameAttribute, all.getAllKeys()[i]);
        // The framework's properties file keeps a value that is XML as XML.
        if (auto child = juce::parseXML(all.getAllValues()[i]))
            element->addChildElement(child.release());
        else
            element->setAttribute(kValueAttribute, all.getAllValues()[i]);
    }
    const auto written = write(document.toString().toStdString());
    if (written.failed())
        return failed(written.getErrorMessage());
    pending = false;
    // Only after an earlier failure is the empty text sent, telling that saving works again.
    if (lastFailure.isNotEmpty())
        report.saving({});
    lastFailure.clear();
}

juce::Result SettingsFile::write(const std::string& text)
{
    juce::String error;
    auto target = outputTarget(path, error);
    if (!target && mayMakeFolder)
    {
        // "/home/u/.config/X.settings" gives "/home/u/.config". Only that one level is made, with
        // mode 0700; EEXIST passes, and the second outputTarget call decides.
        const auto folder = path.substr(0, path.rfind('/'));
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return juce::Result::fail("cannot make the folder " + shownPath(folder) + ": " +
                                      systemError(errno));
        target = outputTarget(path, error);
    }
    if (!target)
        return juce::Result::fail(error);
    if (const auto why = whyNotWritable(*target); why.isNotEmpty())
        return juce::Result::fail(why);
    return writeWholeFile(*target, text.data(), text.size());
}

// Tried again at the next change, and at the end.
void SettingsFile::failed(const juce::String& why)
{
    const auto failure = "cannot save the settings: " + why;
    // A failure that repeats the last one is not reported again.
    if (failure != lastFailure)
        report.saving(failure);
    lastFailure = failure;
}
