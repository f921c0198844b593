// The properties store and its text parser.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/base/GObjManager.h"
#include "framework/config/GPropertiesSimple.h"
#include "framework/config/PropertiesParser.h"
#include "framework/config/tests/config_test_util.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::utils::prop::AProperties;
using basalt::utils::prop::createProperties;
using basalt::utils::prop::createPropertiesParser;
using basalt::utils::prop::getGlobalProperties;
using basalt::utils::prop::IPropParserMate;
using String = basalt::base::string_new<char>;

namespace {

// Checks the properties store from its text syntax up to its key walk, copying, tracing and
// listener events. The syntax cases are rows of a table, and one parameterized test loads a row
// into a fresh store and compares one key and the entry count. The other tests build small stores
// by hand or load files from a temporary directory. Most work on a store of their own; the test of
// the global store uses the object shared by the whole process.
struct ParseCase {
    const char* text;
    const char* key;
    const char* value;
    // Counts distinct keys once the whole text is read: "a=1\na=2\n" gives 1 because the second
    // line replaces the first, and a line without a key, such as "= orphan", adds nothing.
    int size;
};

// What the parser makes of each text: the one key looked at and the number of entries.
const ParseCase kParseCases[] = {
    {"a=1", "a", "1", 1},
    {"a = 1", "a", "1", 1},
    {"a:1", "a", "1", 1},
    {"a 1", "a", "1", 1},
    {"a\t=\t1", "a", "1", 1},
    {"a==1", "a", "1", 1},
    {"a = 1   \n", "a", "1", 1},
    {"a=\t1\t\n", "a", "1\t", 1},
    {"a = x=y:z\n", "a", "x=y:z", 1},
    {"key\\=x = v\n", "key=x", "v", 1},
    {"my\\ key\\:1 = v\n", "my key:1", "v", 1},
    {"path = C:\\\\dir\n", "path", "C:\\dir", 1},
    {"path = C:\\dir\n", "path", "C:dir", 1},
    {"msg = a\\tb\n", "msg", "atb", 1},
    {"v = one \\\n   two\n", "v", "one two", 1},
    {"v = one \\\r\n\t two\r\nw=2\r\n", "v", "one two", 2},
    {"ke\\\n   y = v\n", "key", "v", 1},
    {"k = #1\n", "k", "#1", 1},
    {"k = !1\n", "k", "!1", 1},
    {"# c\n  ! c\nx=1\n", "x", "1", 1},
    {"a=1\nb=2", "b", "2", 2},
    {"a=1\rb=2\r", "b", "2", 2},
    {"a=1\r\nb=2\r\n", "a", "1", 2},
    {"a=1\na=2\n", "a", "2", 1},
    {"solo\n", "solo", "", 1},
    {"solo", "solo", "", 1},
    {"k :=\n", "k", "", 1},
    {"\t  k = v\n", "k", "v", 1},
    {"= orphan\nk=v\n", "k", "v", 1},
    {"\xC8\xEC\xFF = \xC7\xED\xE0\xF7\n", "\xC8\xEC\xFF", "\xC7\xED\xE0\xF7", 1},
};

class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, StoresThePartsValue) {
    const ParseCase& c = GetParam();
    GRefPtr<AProperties> props = createProperties();
    // Some rows hold bytes outside ASCII and control characters, so failure messages show the text
    // in hex.
    ASSERT_TRUE(props->loadFromText(c.text)) << pvtest::hexOf(c.text);
    EXPECT_EQ(props->size(), c.size) << pvtest::hexOf(c.text);
    // The default "<absent>" tells a missing key from an empty value. "solo" must be stored with
    // "", which a default of "" could not prove.
    EXPECT_EQ(props->getProperty(c.key, "<absent>"), String(c.value))
        << "text " << pvtest::hexOf(c.text) << " value " << pvtest::hexOf(props->getProperty(c.key));
}

INSTANTIATE_TEST_SUITE_P(Syntax, ParserTable, ::testing::ValuesIn(kParseCases));

TEST(ConfigProps, EmptyInputLeavesTheStore) {
    cfgtest::TempDir dir;
    const std::string empty = dir.at("empty.cfg");
    cfgtest::putFile(empty, "");

    GRefPtr<AProperties> props = createProperties();
    props->setProperty("kept", "1");
    // load answers false for a file without content but, unlike loadFromText below, leaves the
    // entries already held.
    EXPECT_FALSE(props->load(empty.c_str()));
    EXPECT_EQ(props->size(), 1);
    EXPECT_EQ(props->getProperty("kept"), "1");

    // A missing file is answered the same way, and again nothing is lost.
    EXPECT_FALSE(props->load(dir.at("missing.cfg").c_str()));
    EXPECT_EQ(props->size(), 1);

    // loadFromText clears first, even when the text is empty.
    EXPECT_FALSE(props->loadFromText(""));
    EXPECT_EQ(props->size(), 0);
}

TEST(ConfigProps, LoadAddsToWhatTheStoreHolds) {
    cfgtest::TempDir dir;
    const std::string file = dir.at("a.cfg");
    // The CR LF ends must not leave a CR in the values, and the commented line must not create the
    // key "c".
    cfgtest::putFile(file, "a = 1\r\nb = 2\r\n# c = 3\r\n");
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("a", "old");
    props->setProperty("z", "26");
    ASSERT_TRUE(props->load(file.c_str()));
    // "a" is replaced, "b" is added and "z" is kept, which makes three. A load that cleared first
    // would give two.
    EXPECT_EQ(props->size(), 3);
    EXPECT_EQ(props->getProperty("a"), "1");
    EXPECT_EQ(props->getProperty("z"), "26");
    EXPECT_EQ(props->getProperty("c", "none"), "none");

    // loadLines reads and changes nothing.
    EXPECT_TRUE(props->loadLines(file.c_str(), "", ""));
    // The answer is true even for a missing file, so it cannot be used to test whether a file
    // exists.
    EXPECT_TRUE(props->loadLines(dir.at("missing").c_str(), "", ""));
    EXPECT_EQ(props->size(), 3);
}

TEST(ConfigProps, SetAndGet) {
    GRefPtr<AProperties> props = createProperties();
    // setProperty returns the value it replaces, here "" because the key is new. Spaces are cut
    // from both ends, but the trailing tab stays, so "  v\t " is stored as "v\t".
    EXPECT_EQ(props->setProperty("k", "  v\t "), "");
    EXPECT_EQ(props->getProperty("k"), "v\t");
    EXPECT_EQ(props->setProperty("k", "w"), "v\t");

    props->setProperty("empty", "");
    // The default stands in for an absent key, not for a key that holds an empty value.
    EXPECT_EQ(props->getProperty("empty", "d"), "");
    EXPECT_EQ(props->getProperty("absent", "d"), "d");
    EXPECT_EQ(props->getProperty("absent"), "");

    // An empty key would end every walk; it is not stored.
    props->setProperty("", "x");
    // Just "k" and "empty" count.
    EXPECT_EQ(props->size(), 2);
}

TEST(ConfigProps, KeyWalkIsInUnsignedByteOrder) {
    GRefPtr<AProperties> props = createProperties();
    // Inserted out of order, so the walk has to produce the order itself.
    for (const char* k : {"b", "\xC0", "a", "B", "a.b"})
        props->setProperty(k, "v");
    std::vector<std::string> keys;
    for (String k = props->getNextKey(true); !k.empty(); k = props->getNextKey(false))
        keys.push_back(k);
    // By byte value "B" is 0x42, "a" 0x61, "b" 0x62 and the last key 0xC0. Compared as signed
    // characters, 0xC0 would be negative and come first. "a" precedes "a.b" because a prefix sorts
    // before the longer key.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "a.b", "b", "\xC0"}));
    // Once the end is reached, a further step answers the empty key again instead of starting
    // over.
    EXPECT_EQ(props->getNextKey(false), "");

    // A change between two steps cannot leave the cursor dangling.
    EXPECT_EQ(props->getNextKey(true), "B");
    // The walk stands on "B" when its entry is removed; the next step must end the walk, and a new
    // start must see the new contents.
    props->clear();
    EXPECT_EQ(props->getNextKey(false), "");
    props->setProperty("x", "1");
    EXPECT_EQ(props->getNextKey(true), "x");
}

TEST(ConfigProps, CopyAndAddFrom) {
    GRefPtr<AProperties> from = createProperties();
    from->setProperty("a", "1");
    from->setProperty("b", "2");
    GRefPtr<AProperties> to = createProperties();
    to->setProperty("a", "old");
    to->setProperty("c", "3");

    EXPECT_FALSE(to->copyFrom(nullptr));
    EXPECT_FALSE(to->addFrom(nullptr));
    // A null source is refused and changes nothing.
    EXPECT_EQ(to->size(), 2);

    EXPECT_TRUE(to->copyFrom(from.get()));
    // copyFrom does not clear the target: "a" is overwritten, "b" is added, and "c", which the
    // source lacks, survives.
    EXPECT_EQ(to->size(), 3);
    EXPECT_EQ(to->getProperty("a"), "1");
    EXPECT_EQ(to->getProperty("c"), "3");

    from->setProperty("d", "4");
    EXPECT_TRUE(to->addFrom(from.get()));
    EXPECT_EQ(to->getProperty("d"), "4");
    // A store copied into itself stays as it is.
    EXPECT_TRUE(to->copyFrom(to.get()));
    EXPECT_EQ(to->size(), 4);
}

TEST(ConfigProps, TraceHidesSecretValues) {
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("plain", "visible");
    // Keys ssl.index1 and ssl.index2 are left out of the trace altogether, while the other secret
    // keys appear with their value masked. The values S1 to S7 occur in no key or fixed text, so
    // finding one in the log means a value leaked.
    props->setProperty("ssl.index1", "S1");
    props->setProperty("ssl.index2", "S2");
    props->setProperty("ssl.index7", "S7");
    props->setProperty("host.ssl.pwd", "S3");
    props->setProperty("vantor.sa.wrkkey", "S4");
    props->setProperty("db.pwd", "S5");
    props->setProperty("proxy.Password.x", "S6");

    auto log = pvtest::makeCaptureLogger();
    props->trace(log.get());
    const std::vector<pvtest::CapturedLine> lines = log->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().level, 3);
    EXPECT_EQ(lines.front().text, "GPropertiesSimple::trace.enter------------------------------");
    EXPECT_EQ(lines.back().text, "GPropertiesSimple::trace.exit-------------------------------");
    const std::string all = log->joined();
    EXPECT_NE(all.find("key=plain, value=visible"), std::string::npos);
    for (const char* secret : {"S1", "S2", "S3", "S4", "S5", "S6", "S7"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    EXPECT_EQ(all.find("ssl.index1"), std::string::npos);
    EXPECT_EQ(all.find("ssl.index2"), std::string::npos);
    for (const char* key : {"ssl.index7", "host.ssl.pwd", "vantor.sa.wrkkey", "db.pwd", "proxy.Password.x"})
        EXPECT_NE(all.find(std::string("key=") + key + ", value=***"), std::string::npos) << key;
    // enter, six shown entries, exit
    EXPECT_EQ(lines.size(), 8u);

    log->clear();
    props->trace(log.get(), "Scope");
    const std::string scoped = log->joined();
    // With a scope name, the lines carry it in brackets, and the masking must hold on this path
    // too.
    EXPECT_NE(scoped.find("[Scope]:" + std::string(38, '-')), std::string::npos);
    EXPECT_NE(scoped.find("[Scope]:key=db.pwd, value=***"), std::string::npos);
    for (const char* secret : {"S1", "S2", "S3", "S4", "S5", "S6", "S7"})
        EXPECT_EQ(scoped.find(secret), std::string::npos) << secret;

    // Both forms accept a null logger.
    props->trace(nullptr);
    props->trace(nullptr, "x");
}

TEST(ConfigProps, ParserTellsItsListener) {
    // Records the number of characters seen so far with the key and continuation events, which
    // pins down when the parser reports them and not just in which order.
    struct Mate : IPropParserMate {
        std::string chars;
        std::vector<std::string> events;
        void onChar(char c) override { chars.push_back(c); }
        void onKey(const String& key) override { events.push_back("key:" + key + "@" + std::to_string(chars.size())); }
        void onEntryEnd(const String& key) override { events.push_back("end:" + key); }
        void onContinued() override { events.push_back("cont@" + std::to_string(chars.size())); }
    } mate;
    auto parser = createPropertiesParser();
    // The parser is handed the address of a local. mate is declared before parser and is therefore
    // destroyed after it.
    ASSERT_TRUE(parser->setMate(&mate));
    GRefPtr<AProperties> props = createProperties();
    const std::string text = "# c\na = 1\nsolo\nb=2";
    std::istringstream in(text);
    ASSERT_TRUE(parser->parse(in, props.get()));
    // Comments, separators and line ends are passed to onChar as well, so the listener can rebuild
    // the input exactly.
    EXPECT_EQ(mate.chars, text);
    // The key is told when the first value character is read: "# c\n" is 4 characters and "a = 1"
    // brings the count to 9. "solo" has no value and gives no key event. An entry closed by a line
    // end reports an empty key; the last one, closed by the end of input, reports "b".
    EXPECT_EQ(mate.events, (std::vector<std::string>{"key:a@9", "end:", "end:", "key:b@18", "end:b"}));

    // A continued value or key is told once its line end is read: after an
    // LF, after a lone CR and after the CR of a CR LF; an escaped backslash
    // at a line end continues nothing.
    mate.chars.clear();
    mate.events.clear();
    std::istringstream continued("v=1\\\n 2\nk\\\r3=4\nw=5\\\r\n6\nx=7\\\\\n");
    ASSERT_TRUE(parser->parse(continued, props.get()));
    EXPECT_EQ(mate.events, (std::vector<std::string>{"key:v@3", "cont@5", "end:", "cont@11", "key:k3@14", "end:",
                                                     "key:w@18", "cont@20", "end:", "key:x@26", "end:"}));
    EXPECT_EQ(props->getProperty("v"), "12");
    EXPECT_EQ(props->getProperty("k3"), "4");
    EXPECT_EQ(props->getProperty("w"), "56");
    EXPECT_EQ(props->getProperty("x"), "7\\");

    std::istringstream failed("a=1");
    // A stream that has already failed is refused before its text counts, and so is a null target
    // below.
    failed.setstate(std::ios::failbit);
    EXPECT_FALSE(parser->parse(failed, props.get()));
    std::istringstream fine("a=1");
    EXPECT_FALSE(parser->parse(fine, nullptr));
}

TEST(ConfigProps, GlobalStoreIsOneRegisteredObject) {
    AProperties* global = getGlobalProperties();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, getGlobalProperties());
    EXPECT_STREQ(global->getClassName(), "GPropertiesSimple");
    // The object registry must hold this same object under its class name, not a second store.
    EXPECT_EQ(basalt::base::GObjManager::getInstance()->getObject("GPropertiesSimple", true), global);
    global->setProperty("config.props.test", "1");
    EXPECT_EQ(getGlobalProperties()->getProperty("config.props.test"), "1");
}

TEST(ConfigProps, SecretKeyNames) {
    using basalt::utils::prop::isSecretKey;
    // Three kinds of name match here: the two full names, "ssl.index" with one digit from 1 to 9,
    // and names that end in ".pwd" or contain "password", whatever the case.
    for (const char* k : {"host.ssl.pwd", "vantor.sa.wrkkey", "ssl.index1", "ssl.index9", "a.pwd", "x.PWD",
                          "password", "db.user.password", "MyPassword"})
        EXPECT_TRUE(isSecretKey(k)) << k;
    // These are near misses: digit 0, two digits, no digit, "pwd" without the dot before it, and
    // ".pwd" that is not at the end.
    for (const char* k : {"ssl.index0", "ssl.index10", "ssl.index", "pwd", "a.pwd.x", "host.ssl.port", "", "log.level"})
        EXPECT_FALSE(isSecretKey(k)) << k;
    EXPECT_FALSE(isSecretKey(nullptr));
}

}  // namespace
