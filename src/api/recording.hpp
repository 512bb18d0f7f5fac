// Recordings of the live-timing stream: every message of a session written as it arrives, with its
// arrival time, to a file of its own, and read back for replay. A recording is only ever read as
// one: nothing in it names a path or a command.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/live_timing.hpp"
#include "tui/error.hpp"

namespace lapdeck::api {

// The first line of every recording starts with this.
inline constexpr std::string_view kRecordingMagic = "LAPDECK-RECORDING 1";
inline constexpr std::string_view kRecordingSuffix = ".lapdeck";

struct RecordedMessage {
  int64_t atMs = 0;  // arrival, milliseconds since the Unix epoch
  LiveWire wire = LiveWire::Classic;
  std::string text;
  bool operator==(const RecordedMessage&) const = default;
};

struct Recording {
  std::string meeting, session;  // as the header gives them, cleaned
  int64_t startedMs = 0;
  std::vector<RecordedMessage> messages;  // in arrival order; times never go back
  // Where reading stopped short or what it skipped, for the screen; nothing for a whole file.
  std::optional<std::string> problem;
};

// Reads at most this much of a file.
inline constexpr uint64_t kMaxRecordingReadBytes = uint64_t{512} << 20;

// The messages of a recording. An error when the file cannot be read or is no recording; a file
// cut off or holding unreadable lines gives what could be read, and `problem` says where.
std::expected<Recording, Error> ReadRecording(const std::string& path);
// The same from the file's bytes.
std::expected<Recording, Error> ParseRecording(std::string_view bytes);

// $XDG_DATA_HOME/lapdeck/recordings, else ~/.local/share/lapdeck/recordings; an error without
// either.
std::expected<std::string, Error> RecordingsDir();

struct RecordingEntry {
  std::string path;
  std::string fileName;
  std::string meeting, session;  // from the header, cleaned; empty when it does not read
  int64_t startedMs = 0;
  uint64_t bytes = 0;
};
// The recordings of `dir`, newest first; an absent folder holds none.
std::expected<std::vector<RecordingEntry>, Error> ListRecordings(const std::string& dir);

// "2025-11-08_Sao-Paulo-Grand-Prix_Sprint.lapdeck": the UTC date of `startedMs` and the two names
// reduced to letters, digits and dashes of bounded length.
std::string RecordingFileName(int64_t startedMs, std::string_view meeting,
                              std::string_view session);

// One message as a line of a recording, and the header line.
std::string RecordingLine(const RecordedMessage& m);
std::string RecordingHeader(int64_t startedMs, std::string_view meeting, std::string_view session);

struct RecorderLimits {
  uint64_t maxFileBytes = uint64_t{256} << 20;
  uint64_t maxTotalBytes = uint64_t{2} << 30;  // the oldest recordings go first
};

// Writes the messages the reader hands it (LiveConfig::onMessage) to the recordings folder: one
// file per meeting and session, appended to and written through at once (nothing is lost when the
// program dies), synced to disk within a second (little is lost when the machine does). Used from
// the reader's thread; status from any.
class Recorder {
 public:
  struct Status {
    bool off = false;      // nothing is being recorded, for `why`
    std::string why;       // "cannot create /x/lapdeck/recordings: Permission denied"
    std::string fileName;  // the file written now
  };

  explicit Recorder(std::expected<std::string, Error> dir, RecorderLimits limits = {},
                    std::function<int64_t()> clockMs = nullptr);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Note(LiveWire wire, std::string_view message, const LiveStreamData& state);
  Status status() const;

 private:
  struct File;
  bool open(const LiveSessionState& session, int64_t startedMs);
  bool openDir();
  void write(const RecordedMessage& m);
  void trimTotal(uint64_t adding);
  void turnOff(std::string why);

  std::expected<std::string, Error> dir_;
  RecorderLimits limits_;
  std::function<int64_t()> clockMs_;
  int dirFd_ = -1;
  std::unique_ptr<File> file_;
  std::vector<RecordedMessage> early_;  // messages before the session had a name
  class Syncer;
  std::unique_ptr<Syncer> syncer_;
  uint64_t total_ = 0;  // bytes of every recording in the folder
  bool dead_ = false;   // the folder or a file failed: nothing more is tried
  mutable std::mutex mu_;
  Status status_;
};

}  // namespace lapdeck::api
