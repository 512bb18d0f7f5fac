// Recordings of the live stream: what the recorder writes reads back to the same state, files that
// are cut, damaged or of another kind, the folder's and files' modes, an unusable folder, the caps.
#include "api/recording.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/live_server.hpp"

namespace lapdeck::api {
namespace {

namespace fs = std::filesystem;

// Builds the path only and does not check that the file exists. The shared fixtures may be absent,
// so callers test with fs::exists first.
std::string sharedFile(const std::string& relative) {
  return std::string(LAPDECK_SHARED_DIR) + "/fixtures/" + relative;
}

// Sets (or, for nullptr, unsets) a variable for a scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // Copied into a string before the change below, because setenv or unsetenv may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~EnvGuard() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Borrowed, not copied: the name must outlive the guard, as the string literals passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh folder under the test's temporary directory.
fs::path tempDir(const std::string& name) {
  // The process id keeps test runs in parallel apart. The same name used twice in one process
  // gives the same path, and the second call wipes what the first left there.
  fs::path dir =
      fs::temp_directory_path() / ("lapdeck_rec_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each message is folded by its own wire, in file order, so one list may mix both framings. Order
// matters, since later messages are partial updates on top of earlier ones.
LiveStreamData foldMessages(const std::vector<RecordedMessage>& messages) {
  LiveStreamData s;
  for (const RecordedMessage& m : messages) {
    if (m.wire == LiveWire::Classic) {
      foldClassicFrame(s, m.text);
    } else {
      foldCoreFrame(s, m.text);
    }
  }
  return s;
}

// The full starting table, with car 1 first and car 44 second. It also carries the meeting and
// session names that the file names and headers in these tests are checked for.
const char* kInitial =
    R"({"R":{"SessionInfo":{"Meeting":{"Name":"Test Grand Prix"},"Name":"Race"},)"
    R"("TimingData":{"Lines":{"1":{"RacingNumber":"1","Position":"1"},)"
    R"("44":{"RacingNumber":"44","Position":"2","GapToLeader":"+1.0"}}}},"I":"1"})";
// A partial update that swaps the two cars. Car 44 in position 1 after a fold therefore proves
// that this message was read back as well as the initial one.
const char* kOvertake =
    R"({"M":[{"H":"Streaming","M":"feed","A":["TimingData",{"Lines":{"44":{"Position":"1"},)"
    R"("1":{"Position":"2"}}},"2026-05-03T17:10:00.000Z"]}]})";

// Feeds `frames` to a recorder the way the reader does, each arriving at its time.
fs::path record(const fs::path& dir, const std::vector<std::pair<int64_t, std::string>>& frames,
                LiveWire wire = LiveWire::Classic, RecorderLimits limits = {}) {
  int64_t now = 0;
  // The clock is a lambda over `now`, so setting `now` before each Note gives the message its
  // arrival time without any sleeping.
  Recorder rec(dir.string(), limits, [&] { return now; });
  LiveStreamData state;
  for (const auto& [at, frame] : frames) {
    now = at;
    if (wire == LiveWire::Classic) {
      foldClassicFrame(state, frame);
    } else {
      foldCoreFrame(state, frame);
    }
    // The frame is folded before it is noted, so the state handed over already holds the session
    // names from that same frame.
    rec.Note(wire, frame, state);
  }
  // The recorder goes out of scope on return, so callers read the file after its writer is gone.
  EXPECT_FALSE(rec.status().off) << rec.status().why;
  return dir / rec.status().fileName;
}

// Runs the whole path twice, once per framing: frames to recorder, file to messages, messages to
// state. The result is compared with a state folded straight from the same frames.
TEST(Recording, ACaptureRecordedOnBothEndpointsReadsBackToTheSameState) {
  std::string capture = sharedFile("livetiming/capture_2025-11-08_sao_paulo_sprint.txt");
  if (!fs::exists(capture)) GTEST_SKIP() << "shared live-timing fixtures not found";
  auto timed = testing::TimedClassicFramesFromCapture(capture);
  ASSERT_GT(timed.size(), 20000u);
  std::vector<std::string> frames;
  for (const auto& [at, f] : timed) frames.push_back(f);

  std::vector<std::string> core = testing::CoreFramesFromClassic(frames);
  // The loop below pairs core frame i with the time of classic frame i, which holds only if the
  // conversion is one to one.
  ASSERT_EQ(core.size(), frames.size());
  std::vector<std::pair<int64_t, std::string>> timedCore;
  for (size_t i = 0; i < core.size(); ++i) timedCore.emplace_back(timed[i].first, core[i]);

  struct Case {
    LiveWire wire;
    const std::vector<std::pair<int64_t, std::string>>* frames;
  } cases[] = {{LiveWire::Classic, &timed}, {LiveWire::Core, &timedCore}};
  for (const Case& c : cases) {
    fs::path dir = tempDir("capture");
    fs::path file = record(dir, *c.frames, c.wire);
    EXPECT_EQ(file.filename(), "2025-11-08_São-Paulo-Grand-Prix_Sprint.lapdeck");
    auto r = ReadRecording(file.string());
    ASSERT_TRUE(r) << r.error().Message();
    // The dereference is safe on success, because gtest evaluates the streamed message only when
    // the check fails.
    EXPECT_FALSE(r->problem) << *r->problem;
    EXPECT_EQ(r->meeting, "São Paulo Grand Prix");
    EXPECT_EQ(r->session, "Sprint");
    ASSERT_EQ(r->messages.size(), c.frames->size());
    EXPECT_EQ(r->messages.front().atMs, c.frames->front().first);
    EXPECT_EQ(r->messages.back().atMs, c.frames->back().first);

    // The reference state, folded from the frames in memory without going through the file.
    LiveStreamData live;
    for (const auto& [at, f] : *c.frames) {
      if (c.wire == LiveWire::Classic) {
        foldClassicFrame(live, f);
      } else {
        foldCoreFrame(live, f);
      }
    }
    LiveStreamData replayed = foldMessages(r->messages);
    EXPECT_EQ(replayed.Drivers, live.Drivers);
    EXPECT_EQ(replayed.Session, live.Session);
    // Without a fixed count, two equally empty states would pass the comparisons above.
    EXPECT_EQ(replayed.Drivers.size(), 20u);
    fs::remove_all(dir);
  }
}

TEST(Recording, FolderAndFileModesNamesAndAppendingTheSameSession) {
  // Only the parent is created here, so the last folder is left for the recorder to make with its
  // own mode.
  fs::path dir = tempDir("modes") / "lapdeck" / "recordings";
  fs::create_directories(dir.parent_path());
  fs::permissions(dir.parent_path(), fs::perms::all);  // a parent of ours is left as it is
  fs::path file = record(dir, {{1'700'000'000'000, kInitial}, {1'700'000'001'000, kOvertake}});
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 1'700'000'000'000 ms after the epoch is 2023-11-14 22:13:20 UTC, hence the date in the name.
  EXPECT_EQ(file.filename(), "2023-11-14_Test-Grand-Prix_Race.lapdeck");

  // A reconnect (a new recorder, as after a restart) appends to the same session's file.
  record(dir, {{1'700'000'005'000, kInitial}, {1'700'000'006'000, kOvertake}});
  // Reads the path from the first run. Two messages from each run make four only if the second run
  // added to that file, and index 2 is then the second run's first message.
  auto r = ReadRecording(file.string());
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->messages.size(), 4u);
  EXPECT_EQ(r->messages[2].atMs, 1'700'000'005'000);
  EXPECT_EQ(foldMessages(r->messages).Drivers.at("44").Position, 1);
  // Two levels up from lapdeck/recordings is the temporary folder itself.
  fs::remove_all(dir.parent_path().parent_path());
}

// A run of unwanted characters becomes one hyphen and those at either end vanish, so
// "../../etc/passwd" gives "etc-passwd". A name with nothing left becomes "Unknown", invalid UTF-8
// bytes are dropped, and 300 letters are cut to 40.
TEST(Recording, FileNamesKeepLettersAndNothingThatMovesThePath) {
  struct Case {
    std::string meeting, session, want;
  } cases[] = {
      {"São Paulo Grand Prix", "Sprint", "2023-11-14_São-Paulo-Grand-Prix_Sprint.lapdeck"},
      {"../../etc/passwd", "a/b", "2023-11-14_etc-passwd_a-b.lapdeck"},
      {"..", "", "2023-11-14_Unknown_Unknown.lapdeck"},
      {"x\x1b[2Jy\n\t\u202e", "Q\xff\xfe", "2023-11-14_x-2Jy_Q.lapdeck"},
      {std::string(300, 'a'), "Race", "2023-11-14_" + std::string(40, 'a') + "_Race.lapdeck"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordingFileName(1'700'000'000'000, c.meeting, c.session), c.want) << c.meeting;
  }
}

TEST(Recording, DamagedFilesGiveWhatCanBeReadAndSayWhere) {
  std::string header = RecordingHeader(1000, "Test Grand Prix", "Race");
  std::string first = RecordingLine({1000, LiveWire::Classic, kInitial});
  std::string second = RecordingLine({2000, LiveWire::Classic, kOvertake});
  struct Case {
    std::string name, bytes;
    size_t messages;
    std::string problem;  // empty: none
  } cases[] = {
      {"whole", header + first + second, 2, ""},
      {"cut in a line", header + first + second.substr(0, second.size() / 2), 1,
       "cut off in line 3"},
      {"garbage lines", header + "garbage\n" + first + "12\tc\t{\"M\":[\n\x01\x02\n" + second, 2,
       "3 unreadable lines skipped (the first is line 2)"},
      {"garbage then cut", header + first + "garbage\n" + second.substr(0, 10), 1,
       "1 unreadable line skipped (the first is line 3); cut off in line 4"},
      {"bad frame", header + "1500\tc\t{not json\n" + "1600\tx\t{}\n" + first, 1,
       "2 unreadable lines skipped (the first is line 2)"},
      {"header only", header, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = ParseRecording(c.bytes);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    EXPECT_EQ(r->messages.size(), c.messages) << c.name;
    EXPECT_EQ(r->problem.value_or(""), c.problem) << c.name;
  }
  // Bad lines among good ones: the good ones still fold.
  auto r = ParseRecording(cases[2].bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(foldMessages(r->messages).Drivers.at("44").Position, 1);
}

// Unlike damage further down, a missing, cut or malformed header makes the whole parse fail.
TEST(Recording, FilesOfAnotherKindAreRefused) {
  std::string capture = sharedFile("livetiming/capture_2025-11-08_sao_paulo_sprint.txt");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"text", "hello\nworld\n"},
      {"json", R"({"R":{}})"
               "\n"},
      {"header cut", std::string(kRecordingMagic) + "\t12"},
      {"header damaged", std::string(kRecordingMagic) + "\tnot-a-time\ta\tb\n"},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(ParseRecording(bytes)) << name;
  }
  // Checked only if present rather than skipping the test, so the other cases run without the
  // shared fixtures.
  if (fs::exists(capture)) {
    auto r = ReadRecording(capture);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "not a lapdeck recording");
  }
  EXPECT_FALSE(ReadRecording("/nonexistent/file.lapdeck"));
  auto dir = ReadRecording("/tmp");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), "/tmp is not a regular file");
}

TEST(Recording, MessagesKeepEveryByteThroughTheFile) {
  // One message holding two records, each ended by the 0x1e separator, plus backslashes that must
  // not be mistaken for the file's own escapes.
  std::string core =
      "{\"type\":1,\"target\":\"feed\",\"arguments\":[\"Heartbeat\",{\"Utc\":\"a\\\\b\"}]}\x1e"
      "{\"type\":6}\x1e";
  std::string classic = "{\"M\":[],\n\t\"C\":\"back\\\\slash\\u0001\"}";
  std::string bytes = RecordingHeader(5, "A\tB\\C", "S\nT") +
                      RecordingLine({5, LiveWire::Core, core}) +
                      RecordingLine({3, LiveWire::Classic, classic});
  // One newline each for the header and the two messages. The raw newlines inside the session name
  // and the classic frame must therefore be escaped on disk, or they would split a line.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
  auto r = ParseRecording(bytes);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->problem);
  EXPECT_EQ(r->meeting, "A\uFFFDB\\C");  // a control character in a name is shown as such
  ASSERT_EQ(r->messages.size(), 2u);
  EXPECT_EQ(r->messages[0], (RecordedMessage{5, LiveWire::Core, core}));
  // A clock set back while recording: times never go back.
  EXPECT_EQ(r->messages[1], (RecordedMessage{5, LiveWire::Classic, classic}));
}

TEST(Recording, AnUnusableFolderTurnsRecordingOffAndSaysWhy) {
  fs::path base = tempDir("unusable");
  spit(base / "file", "x");  // a file where a folder should be: refused even to root
  struct Case {
    // The recorder accepts a failed folder lookup as well as a path, and passes that error on as
    // its reason for being off.
    std::expected<std::string, Error> dir;
    std::string why;
  } cases[] = {
      {(base / "file" / "lapdeck" / "recordings").string(), "cannot create"},
      {std::unexpected(Error("neither XDG_DATA_HOME nor HOME names a folder")), "neither"},
  };
  for (const Case& c : cases) {
    Recorder rec(c.dir);
    LiveStreamData state;
    foldClassicFrame(state, kInitial);
    rec.Note(LiveWire::Classic, kInitial, state);
    // A second message after the failure: noting must stay harmless once recording is off, with
    // the reason kept.
    rec.Note(LiveWire::Classic, kOvertake, state);
    EXPECT_TRUE(rec.status().off);
    EXPECT_TRUE(rec.status().why.starts_with(c.why)) << rec.status().why;
  }
  // A link where the folder would be is not followed.
  fs::create_directories(base / "elsewhere");
  fs::create_directory_symlink(base / "elsewhere", base / "link");
  Recorder rec((base / "link").string());
  LiveStreamData state;
  foldClassicFrame(state, kInitial);
  rec.Note(LiveWire::Classic, kInitial, state);
  EXPECT_TRUE(rec.status().off);
  EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
  fs::remove_all(base);
}

TEST(Recording, TheFileCapStopsTheFileAndTheTotalCapRemovesTheOldestFirst) {
  fs::path dir = tempDir("caps");
  // Serves as the unit for the caps. Its time has 13 digits, like the present time in
  // milliseconds, so it is as long as the lines recorded below.
  std::string line = RecordingLine({1'700'000'000'000, LiveWire::Classic, kOvertake});
  // Older recordings of other sessions: 300 and 200 bytes, the first one the oldest.
  spit(dir / "old.lapdeck", std::string(300, 'o'));
  spit(dir / "older.lapdeck", std::string(200, 'p'));
  // Times are set by hand, and the file written second is made the oldest, so the order of writing
  // cannot pass for age.
  fs::last_write_time(dir / "older.lapdeck",
                      fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::last_write_time(dir / "old.lapdeck",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  spit(dir / "notes.txt", std::string(5000, 'n'));  // not a recording: neither counted nor removed

  // The new file may take four lines' worth, which leaves 350 bytes for the rest. The old files
  // hold 500, and removing the 200-byte one leaves 300, which fits, so exactly one has to go.
  RecorderLimits limits{.maxFileBytes = 4 * line.size(), .maxTotalBytes = 4 * line.size() + 350};
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  Recorder rec(dir.string(), limits, [&] { return now; });
  LiveStreamData state;
  foldClassicFrame(state, kInitial);
  // Ten messages overrun a cap of four lines. The header takes space too, so at most three of them
  // fit.
  for (int i = 0; i < 10; ++i) rec.Note(LiveWire::Classic, kOvertake, state);

  Recorder::Status st = rec.status();
  EXPECT_TRUE(st.off);
  EXPECT_NE(st.why.find("reached the cap"), std::string::npos) << st.why;
  uint64_t size = fs::file_size(dir / st.fileName);
  EXPECT_LE(size, limits.maxFileBytes);
  // The lower bound shows that the file was filled until another whole line would no longer fit,
  // not stopped early.
  EXPECT_GT(size, limits.maxFileBytes - line.size() - 1);
  EXPECT_FALSE(fs::exists(dir / "older.lapdeck"));  // the oldest went first
  EXPECT_TRUE(fs::exists(dir / "old.lapdeck"));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  auto r = ReadRecording((dir / st.fileName).string());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->problem);  // a full file ends on a whole line

  auto list = ListRecordings(dir.string());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].meeting, "Test Grand Prix");
  EXPECT_EQ((*list)[0].session, "Race");
  EXPECT_EQ((*list)[1].fileName, "old.lapdeck");
  // The filler bytes hold no header, so the file is still listed, but with an empty meeting name.
  EXPECT_EQ((*list)[1].meeting, "");
  fs::remove_all(dir);
}

// A relative XDG_DATA_HOME is treated as if it were unset, and HOME is used instead. With neither
// variable there is no folder, and an error is returned.
TEST(Recording, TheFolderFollowsXdgDataHomeThenHome) {
  struct Case {
    const char* data;
    const char* home;
    std::string want;  // empty: an error
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/lapdeck/recordings"},
      {"relative", "/home/u", "/home/u/.local/share/lapdeck/recordings"},
      {nullptr, "/home/u", "/home/u/.local/share/lapdeck/recordings"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Both guards end with each pass of the loop, so every case starts from the real environment
    // and later tests see it unchanged.
    EnvGuard data("XDG_DATA_HOME", c.data);
    EnvGuard home("HOME", c.home);
    auto dir = RecordingsDir();
    // An error turns into the empty string here, which is how the table marks it.
    EXPECT_EQ(dir.value_or(""), c.want);
  }
}

}  // namespace
}  // namespace lapdeck::api
