// qzhost call: a script function answered by the plug-in's own controller, as the page would
// receive it, from the qzhost program of this build.

#include "bundle_fixture.h"
#include "run_program.h"
#include "temporary_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// An unset variable becomes an empty string, since a std::string must not be built from a null
// pointer. SetUp turns the empty string into a failure.
std::string hostProgram()
{
    const char* path = std::getenv("QZ_HOST");
    return path ? path : "";
}

// The printed line without its line end (a Windows console writes CR LF).
std::string printedLine(const std::string& output)
{
    // Without a line feed, find gives npos and the whole output is kept. Cutting at the line feed
    // first leaves the carriage return last: "49\r\n" becomes "49\r", then "49".
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

class QzhostCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(hostProgram().empty()) << "QZ_HOST is not set";
        ASSERT_FALSE(qztest::bundlePath().empty()) << "QZ_BUNDLE is not set";
    }
    qztest::ProgramResult call(std::vector<std::string> args)
    {
        // The arguments are a copy, so the tables of the tests stay unchanged.
        // {"getParamNormalized", "[107]"} runs as call, the bundle path, getParamNormalized,
        // [107].
        args.insert(args.begin(), {"call", qztest::bundlePath()});
        return qztest::runProgram(hostProgram(), args);
    }

    qzhost::TemporaryProfile profile;
};

} // namespace

TEST_F(QzhostCallTest, PrintsTheCompactResultOrNoAnswer)
{
    // Each case is a process of its own, so the value set for 107 does not reach later cases. A
    // function that gives no answer still exits with 0; only the printed text tells it apart.
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"getParameterCount"}, "49"},
        {{"getParamNormalized", "[107]"}, "1.0"},
        {{"setParamNormalized", "[107, 0.25]"}, "true"},
        {{"normalizedParamToPlain", "[999, 0.5]"}, "0.5"},
        {{"getParameterObject", "[999999]"}, "null"},
        {{"sendMessage", "[\"VarnossQZ.Monitor\", {\"mode\": 2}]"}, "true"},
        {{"getParameterObjects", "[[1, \"x\"]]"}, "no answer"},
        {{"noSuchFunction", "[]"}, "no answer"},
    };
    for (const auto& c : cases) {
        const qztest::ProgramResult result = call(c.args);
        EXPECT_EQ(result.exitCode, 0) << c.args[0];
        EXPECT_EQ(printedLine(result.output), c.output) << c.args[0];
        // The first line feed must also be the last character, so nothing may follow the answer.
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << "one line";
    }
}

TEST_F(QzhostCallTest, AParameterObjectArrivesAsThePageGetsIt)
{
    const qztest::ProgramResult result = call({"getParameterObject", "[108]"});
    ASSERT_EQ(result.exitCode, 0);
    const std::string start = "{\"info\":{\"defaultNormalizedValue\":0.5,\"flags\":1,\"id\":108,";
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(result.output.rfind(start, 0), 0u) << result.output;
    EXPECT_NE(result.output.find("\"title\":\"Output\",\"units\":[100,66,0,"), std::string::npos);
    EXPECT_NE(result.output.find("},\"isRangeParameter\":true,\"max\":24.0,\"min\":-24.0,\"normalized\":0.5,"),
              std::string::npos);
}

TEST_F(QzhostCallTest, RefusesArgumentsThatAreNoArrayAndAMissingBundle)
{
    // "{" is not valid JSON, while the object in the next call is valid but no array; both exit
    // with 2.
    EXPECT_EQ(call({"getParameterCount", "{"}).exitCode, 2);
    EXPECT_EQ(call({"getParameterCount", "{\"a\":1}"}).exitCode, 2);
    // Run directly, because call() would put the real bundle path in. A bundle that cannot be
    // found exits with 1, unlike bad arguments, and leaves standard output empty.
    const qztest::ProgramResult missing =
        qztest::runProgram(hostProgram(), {"call", (profile.folder() / "none.vst3").string(), "getParameterCount"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "");
}
