// The station's input files: only a regular file or standard input, at most 1 MiB, read
// whole without ever blocking on an open; a wait on standard input ends on a stop
// signal; JSON faults name their key and place; and the characters a label may not
// hold, found and shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "InputFile.h"
#include "JsonText.h"
#include "PlainText.h"
#include "StopSignal.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The stream is a temporary, so it is flushed and closed at the end of that statement and the file
// is complete before its path is returned. Returning the path allows the call to stand inside a
// read.
std::string write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Gives the message of a refused read, or "<accepted>" if nothing was thrown. Signal 0 is required
// because a nonzero one means a wait cut short, not a fault in the input. Other exceptions pass
// through and fail the test.
std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const InputFileError& error) {
        EXPECT_EQ(error.signal(), 0) << error.what();
        return error.what();
    }
    return "<accepted>";
}

class InputFiles : public testing::Test {
protected:
    tavotest::TempFolder folder{"tavo-input-test"};
};

TEST_F(InputFiles, AFileIsReadWholeUpToTheLimit) {
    // The explicit length 4 keeps the zero byte and what follows it; without it the string would
    // end after "a".
    const std::string bytes = std::string("a\0b\n", 4) + "no line end";
    EXPECT_EQ(InputFile::read(write(folder / "small", bytes)), bytes);
    // Exactly maxBytes is still accepted; the tests of refusal use one byte more.
    const std::string full(InputFile::maxBytes, 'x');
    EXPECT_EQ(InputFile::read(write(folder / "full", full)), full);
    EXPECT_EQ(InputFile::read(write(folder / "empty", "")), "");
}

// Each was read without end, or blocked the open, or said nothing useful.
TEST_F(InputFiles, WhatIsNoRegularFileOfAtMostTheLimitIsRefusedAtOnce) {
    // Nobody opens the other end, so an ordinary blocking open for reading would wait here for
    // ever.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero-link");
    std::filesystem::create_directory(folder / "folder");
    const struct {
        const char* what;
        std::string path;
        // Messages begin with the path, so folder / "fifo: is a FIFO, ..." builds the whole text
        // by putting the folder in front of it. For a link the path is the link's own, not its
        // target's.
        std::string message;
    } cases[] = {
        {"a device without end", "/dev/zero", "/dev/zero: is a character device, not a regular file"},
        {"a link to one", folder / "zero-link",
         folder / "zero-link: is a character device, not a regular file"},
        {"a FIFO without a writer", folder / "fifo", folder / "fifo: is a FIFO, not a regular file"},
        {"a directory", folder / "folder", folder / "folder: is a directory"},
        {"a file one byte too long", write(folder / "long", std::string(InputFile::maxBytes + 1, 'x')),
         folder / "long: is larger than 1 MiB, the most an input file may hold"},
        {"a missing file", folder / "none", folder / "none: cannot be read: No such file or directory"},
    };
    for (const auto& bad : cases) {
        EXPECT_EQ(errorOf([&] { InputFile::read(bad.path); }), bad.message) << bad.what;
    }
}

TEST(InputStandardInput, AStreamIsReadWholeUpToTheLimit) {
    std::istringstream script("ping\nnop\n");
    EXPECT_EQ(InputFile::readStandardInput(script, "(standard input)"), "ping\nnop\n");
    std::istringstream full(std::string(InputFile::maxBytes, 'x'));
    EXPECT_EQ(InputFile::readStandardInput(full, "(standard input)").size(), InputFile::maxBytes);
    std::istringstream endless(std::string(InputFile::maxBytes + 1, 'x'));
    EXPECT_EQ(errorOf([&] { InputFile::readStandardInput(endless, "(standard input)"); }),
              "(standard input): is larger than 1 MiB, the most an input file may hold");
}

// A pipe stands in for standard input. A test that calls writer() must join the thread before it
// ends, because the thread uses the ends array of this object.
class InputPipe : public testing::Test {
protected:
    InputPipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~InputPipe() override {
        // An end the writer has closed is -1 by now, and closing that merely fails; the old number
        // might already belong to another descriptor.
        for (int end : ends) ::close(end);
    }

    // Writes the bytes from a thread of their own, then closes the writing end.
    std::thread writer(std::string bytes) {
        return std::thread([this, bytes = std::move(bytes)] {
            for (std::size_t done = 0; done < bytes.size();) {
                // A write to a pipe may take only part of the bytes, so the loop continues from
                // what was taken and gives up on an error.
                const ssize_t count = ::write(ends[1], bytes.data() + done, bytes.size() - done);
                if (count <= 0) break;
                done += static_cast<std::size_t>(count);
            }
            ::close(ends[1]);
            ends[1] = -1;
        });
    }

    int ends[2] = {-1, -1};
};

TEST_F(InputPipe, IsReadToItsEnd) {
    const std::string bytes(200000, 'p');  // more than one read and more than the pipe holds
    // Feeding needs a thread of its own: once the pipe is full, a write waits for a reader, and
    // the reader is this thread. The read ends only when the writer closes its end.
    std::thread feeding = writer(bytes);
    EXPECT_EQ(InputFile::readDescriptor(ends[0], "(standard input)"), bytes);
    feeding.join();
}

TEST_F(InputPipe, BeyondTheLimitIsRefused) {
    // One byte too many, so the refusal can come only after the last byte has been read. By then
    // the writer has nothing left to write and the join returns.
    std::thread feeding = writer(std::string(InputFile::maxBytes + 1, 'p'));
    EXPECT_EQ(errorOf([&] { InputFile::readDescriptor(ends[0], "(standard input)"); }),
              "(standard input): is larger than 1 MiB, the most an input file may hold");
    feeding.join();
}

// In a child of its own: the signal stays received for the rest of the process.
TEST_F(InputPipe, AStopSignalEndsTheWaitForInput) {
    EXPECT_EXIT(
        {
            StopSignal::install();
            // Blocked until the wait, as in the station: it ends the wait at once.
            ::kill(::getpid(), SIGTERM);
            try {
                // Nothing is written and the writing end stays open, so there is neither data nor
                // an end of input; only the signal can end this wait.
                InputFile::readDescriptor(ends[0], "(standard input)");
            } catch (const InputFileError& error) {
                std::fprintf(stderr, "%s\n", error.what());
                // The signal number carried by the error becomes the exit code, which is what the
                // parent checks. A read that returned normally would exit with 0 and fail.
                std::_Exit(error.signal());
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(SIGTERM), "\\(standard input\\): reading stopped by a signal");
}

// key is the path to the value at fault, such as "sets[1].port", and is empty when the fault
// belongs to no key: the whole text, or a syntax error.
struct JsonFault {
    const char* what;
    std::string text;
    std::string key;
    std::string problem;  // the start of it
};

// Columns count from 1 and point at the first character of the value: in {"a": 1e400} the number
// starts at column 7. List places count from 0, so the second object gives sets[1]. A key with
// control characters is reported in quotes with its escapes kept.
const JsonFault jsonFaults[] = {
    {"a number beyond a double", R"({"a": 1e400})", "a",
     "1e400 is beyond the range of a number (line 1, column 7)"},
    {"a negative one", R"({"a": -1e400})", "a", "-1e400 is beyond the range of a number"},
    {"one in a list of objects", R"({"sets": [{"name": "A1"}, {"name": "A2", "port": 1e999}]})",
     "sets[1].port", "1e999 is beyond"},
    {"one after a nested object", R"({"a": {"b": [1, 2]}, "c": 1e400})", "c", "1e400 is beyond"},
    {"one in nested lists", "[1, [2, 3, 1e400]]", "[1][2]", "1e400 is beyond"},
    {"one on a later line", "{\n  \"levels\": {\n    \"gain\":  1e400}}", "levels.gain",
     "1e400 is beyond the range of a number (line 3, column 14)"},
    {"one under a key that is no plain word", "{\"a\\nb \\u001b[2J\": 1e400}", R"("a\nb \u001b[2J")",
     "1e400 is beyond"},
    {"the whole text", "1e400", "", "1e400 is beyond the range of a number (line 1, column 1)"},
    {"a syntax error", "{\n  \"a\": }", "", "parse error at line 2, column 8"},
    {"no text", "", "", "parse error at line 1, column 1"},
};

TEST(JsonTextFaults, NameTheKeyOfAValueAtFaultAndThePlace) {
    for (const JsonFault& fault : jsonFaults) {
        try {
            (void)JsonText::parse(fault.text);
            ADD_FAILURE() << fault.what << ": accepted";
        } catch (const JsonTextError& error) {
            EXPECT_EQ(error.key(), fault.key) << fault.what;
            EXPECT_THAT(error.problem(), StartsWith(fault.problem)) << fault.what;
            // The full message is "key: problem", or the problem alone when there is no key, so
            // that it never starts with a bare colon.
            EXPECT_EQ(error.what(), fault.key.empty() ? error.problem() : fault.key + ": " + error.problem())
                << fault.what;
        }
    }
}

// The text a syntax error quotes is shown escaped: an ill-formed byte or a terminal's
// escape sequence never reaches the terminal raw.
TEST(JsonTextFaults, TheBytesASyntaxErrorQuotesAreEscaped) {
    const struct {
        std::string text;
        std::string shown;
    } faults[] = {
        {"{\"name\": \"A\xff\"}", "last read: '\"A\\xff'"},
        {"{\"name\": \"A\xc3\"}", "\"A\\xc3"},
        {"{\"name\": \"A\x1b[2J\"}", "control character U+001B"},
    };
    for (const auto& fault : faults) {
        try {
            (void)JsonText::parse(fault.text);
            ADD_FAILURE() << fault.shown << ": accepted";
        } catch (const JsonTextError& error) {
            const std::string message = error.what();
            EXPECT_THAT(message, testing::HasSubstr(fault.shown));
            EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) {
                return c >= 0x20 && c < 0x7f;
            })) << message;
        }
    }
}

TEST(JsonTextFaults, GoodTextIsParsedAsNlohmannJsonDoes) {
    // 2.5e300 still fits a double, and 1e-400 is too small for one but is no fault: only numbers
    // too large are refused.
    const std::string text = R"({"a": [1, 2.5e300, {"b": null}], "c": "d", "e": 1e-400})";
    EXPECT_EQ(JsonText::parse(text), nlohmann::json::parse(text));
}

// Each kind of control at the edges of its range, beside the characters next to them
// that are text: what a terminal or a page acts on is found and shown as an escape, the
// rest (other languages, other punctuation) left as it is.
TEST(PlainTextControls, AreFoundAndShownEscapedAndOtherTextIsLeftAlone) {
    const struct {
        const char* what;
        std::string text;
        bool control;
        std::string shown;
    } cases[] = {
        {"plain ASCII", "SN-42 ~", false, "SN-42 ~"},
        {"other languages", "Seriennr.-Ä3-日本", false, "Seriennr.-Ä3-日本"},
        {"a NUL", std::string("A\0B", 3), true, "A\\u0000B"},
        {"an escape sequence", "A\x1b[2J", true, "A\\u001b[2J"},
        {"a tab", "A\tB", true, "A\\u0009B"},
        {"the unit separator", "A\x1f", true, "A\\u001f"},
        {"DEL", "A\x7f", true, "A\\u007f"},
        {"the first C1 control", "A\xc2\x80", true, "A\\u0080"},
        {"CSI as C1", "A\u009b2J", true, "A\\u009b2J"},
        {"the no-break space after C1", "A\xc2\xa0", false, "A\xc2\xa0"},
        {"left-to-right embedding", "\u202aA", true, "\\u202aA"},
        {"right-to-left override", "SN\u202e21", true, "SN\\u202e21"},
        {"the narrow no-break space after it", "A\xe2\x80\xaf", false, "A\xe2\x80\xaf"},
        {"the en quad before the embeddings", "A\xe2\x80\xa9", false, "A\xe2\x80\xa9"},
        {"left-to-right isolate", "\u2066A", true, "\\u2066A"},
        {"pop directional isolate", "A\xe2\x81\xa9", true, "A\\u2069"},
        {"the invisible separator after it", "A\xe2\x81\xa3", false, "A\xe2\x81\xa3"},
        {"bytes that are not UTF-8", "A\xff\xc2", false, "A\\xff\\xc2"},
        {"an overlong ESC", "A\xc0\x9b", false, "A\\xc0\\x9b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainText::holdsControl(c.text), c.control) << c.what;
        EXPECT_EQ(PlainText::visible(c.text), c.shown) << c.what;
        EXPECT_FALSE(PlainText::holdsControl(PlainText::visible(c.text))) << c.what;
    }
}

TEST(PlainTextControls, LineEndsAreKeptOnlyWhenAsked) {
    EXPECT_EQ(PlainText::visible("one\ntwo\n"), "one\ntwo\n");
    EXPECT_EQ(PlainText::visible("one\ntwo\n", false), "one\\u000atwo\\u000a");
    EXPECT_TRUE(PlainText::holdsControl("one\ntwo"));
}

}  // namespace
