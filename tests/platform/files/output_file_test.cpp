#include "platform/files/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;
using platform::files::OutputFile;

namespace {

void put(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct Destination {
  const char* what;
  // Prepares the folder; returns the path given as the output.
  std::string (*prepare)(const test_support::TempDir&);
  const char* written;  // the file that ends up holding the bytes
  const char* link;     // a link that must still be a link afterwards, or null
  const char* before;   // what `written` held before, or null when absent
};

const Destination kDestinations[] = {
    {"a new file", [](const test_support::TempDir& d) { return d.file("out"); }, "out", nullptr,
     nullptr},
    {"a file that is there",
     [](const test_support::TempDir& d) {
       put(d.file("out"), "old");
       ::chmod(d.file("out").c_str(), 0640);
       return d.file("out");
     },
     "out", nullptr, "old"},
    {"a link to a file",
     [](const test_support::TempDir& d) {
       fs::create_directory(d.file("sub"));
       put(d.file("sub/target"), "old");
       fs::create_symlink("sub/target", d.file("link"));
       return d.file("link");
     },
     "sub/target", "link", "old"},
    {"a link to nothing yet",
     [](const test_support::TempDir& d) {
       fs::create_symlink("target", d.file("link"));
       return d.file("link");
     },
     "target", "link", nullptr},
    {"a link to a link",
     [](const test_support::TempDir& d) {
       put(d.file("target"), "old");
       fs::create_symlink("target", d.file("a"));
       fs::create_symlink("a", d.file("link"));
       return d.file("link");
     },
     "target", "link", "old"},
};

}  // namespace

// Committed, the bytes are in the file the name leads to and links stay links;
// abandoned, that file is as it was; no temporary name is ever left behind.
TEST(OutputFile, RegularFilesAreWholeOrAsTheyWere) {
  for (const auto& d : kDestinations) {
    SCOPED_TRACE(d.what);
    for (const bool keep : {true, false}) {
      test_support::TempDir dir;
      const std::string path = d.prepare(dir);
      const auto names = names_in(dir.path());
      struct stat before {};
      const bool had = ::stat(dir.file(d.written).c_str(), &before) == 0;
      {
        OutputFile out;
        ASSERT_TRUE(out.open(path)) << out.error();
        EXPECT_FALSE(out.in_place());
        ASSERT_TRUE(out.write("new bytes"));
        // Until the commit the file still holds what it held.
        if (d.before) {
          EXPECT_EQ(test_support::read_text(dir.file(d.written)), d.before);
        }
        if (keep) {
          ASSERT_TRUE(out.commit()) << out.error();
        }
      }  // an output not committed is abandoned here
      if (d.link) {
        EXPECT_TRUE(fs::is_symlink(dir.file(d.link)));
      }
      if (keep) {
        EXPECT_EQ(test_support::read_text(dir.file(d.written)), "new bytes");
        struct stat after {};
        ASSERT_EQ(::stat(dir.file(d.written).c_str(), &after), 0);
        if (had) {
          EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        }
      } else if (d.before) {
        EXPECT_EQ(test_support::read_text(dir.file(d.written)), d.before);
      } else {
        EXPECT_FALSE(fs::exists(dir.file(d.written)));
      }
      auto expected = names;
      if (keep && !had) {
        expected.push_back(d.written);
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(names_in(dir.path()), expected);
    }
  }
}

// What is not a regular file (here a FIFO, named through a link) is written
// in place; its failures carry the reason, and nothing of it is removed or
// replaced. (A FIFO of our own stands for devices, so that a fault in this
// code can never replace one of the system's.)
TEST(OutputFile, OtherFilesAreWrittenInPlaceAndNeverReplaced) {
  std::signal(SIGPIPE, SIG_IGN);
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir.file("link"));
  for (const bool reader_stays : {true, false}) {
    SCOPED_TRACE(reader_stays ? "read to the end" : "reader gone");
    std::string got;
    std::thread reader([&] {
      std::ifstream in(dir.file("fifo"), std::ios::binary);
      if (reader_stays) got.assign(std::istreambuf_iterator<char>(in), {});
    });
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("link"))) << out.error();
    EXPECT_TRUE(out.in_place());
    const std::string bytes(reader_stays ? 1000 : 1 << 20, 'x');
    const bool wrote = out.write(bytes);
    const bool committed = out.commit();
    reader.join();
    if (reader_stays) {
      EXPECT_TRUE(wrote && committed) << out.error();
      EXPECT_EQ(got, bytes);
    } else {
      EXPECT_FALSE(wrote);
      EXPECT_FALSE(committed);
      EXPECT_NE(out.error().find("link: Broken pipe"), std::string::npos) << out.error();
    }
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "link"}));
  }
}

TEST(OutputFile, WhatCannotBeWrittenSaysWhy) {
  test_support::TempDir dir;
  fs::create_symlink("loop", dir.file("loop"));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.path(), "Is a directory"},
      {dir.file("missing/out"), "No such file or directory"},
      {dir.file("loop"), "Too many levels of symbolic links"},
      {"", "No such file or directory"},
      {dir.file("a\x1b[2Jb"), nullptr},  // fine to write; its name is escaped in messages
  };
  for (const auto& c : cases) {
    OutputFile out;
    if (c.reason == nullptr) {
      EXPECT_TRUE(out.open(c.path));
      continue;
    }
    EXPECT_FALSE(out.open(c.path)) << c.path;
    EXPECT_NE(out.error().find(c.reason), std::string::npos) << out.error();
    EXPECT_EQ(out.error().find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"loop"}));
}

// Past the file size limit the write fails with the reason and the program
// goes on, rather than being ended by SIGXFSZ.
TEST(OutputFile, TheFileSizeLimitIsAnError) {
  test_support::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::files::report_file_size_limit();
    const struct rlimit limit { 1000, 1000 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    OutputFile out;
    const std::string big(4000, 'x');
    const bool wrote = out.open(dir.file("big")) && out.write(big);
    const bool said = out.error().find("File too large") != std::string::npos;
    out.abandon();
    ::_exit(!wrote && said && !fs::exists(dir.file("big")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SameFile, NamesAndInodes) {
  test_support::TempDir dir;
  put(dir.file("a"), "a");
  put(dir.file("b"), "b");
  fs::create_hard_link(dir.file("a"), dir.file("hard"));
  fs::create_symlink("a", dir.file("soft"));
  fs::create_directory(dir.file("sub"));
  const struct {
    std::string x, y;
    bool same;
  } cases[] = {
      {dir.file("a"), dir.file("a"), true},
      {dir.file("a"), dir.file("./sub/../a"), true},
      {dir.file("a"), dir.file("hard"), true},
      {dir.file("a"), dir.file("soft"), true},
      {dir.file("a"), dir.file("b"), false},
      {dir.file("new"), dir.file("sub/../new"), true},  // neither there yet
      {dir.file("new"), dir.file("other"), false},
      {dir.file("a"), dir.file("new"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::files::same_file(c.x, c.y), c.same) << c.x << " / " << c.y;
    EXPECT_EQ(platform::files::same_file(c.y, c.x), c.same) << c.y << " / " << c.x;
  }
}

TEST(Printable, ControlBytesAreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"tezo01.dat", "tezo01.dat"},
      {"a\x1b[31mred", "a\\x1b[31mred"},
      {"tab\there\nline", "tab\\x09here\\x0aline"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x94\x8c", "caf\xc3\xa9 \xe2\x94\x8c"},  // UTF-8 passes
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\xc2\\x9b2J"},  // a C1 control does not
      {"cut \xc3", "cut \\xc3"},
      {"bad \xff\xfe", "bad \\xff\\xfe"},
      {"over \xc0\xaf", "over \\xc0\\xaf"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::files::printable(c.in), c.out) << c.in;
}
