#pragma once
// Shared by the tests of image inspection: wrappers of outside programs that
// log their arguments before they run the real program (so a test sees the
// temporary files a call named and can check that none is left), pictures made
// with ffmpeg, and the size read from a JPEG's frame header.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace tools::vision_test {

struct ProgramLog {
  explicit ProgramLog(const std::vector<std::string>& programs) {
    for (const std::string& program : programs) {
      const std::string real = platform::run_shell("command -v " + program).output;
      const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + *platform::shell_quote(log_file()) +
                                 "\nexec " + *platform::shell_quote(real.substr(0, real.find('\n'))) + " \"$@\"\n";
      const std::string path = dir.path + "/" + program;
      EXPECT_TRUE(platform::write_file(path, script, 0755));
    }
    path.emplace("PATH", (dir.path + ":" + platform::env_lookup("PATH").value_or("")).c_str());
  }
  std::string log_file() const { return dir.path + "/args.log"; }
  std::string log() const { return platform::read_file(log_file()).value_or(""); }

  // Every temporary file a logged program was handed, "@file" arguments included.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> files;
    const std::string text = log();
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (line.starts_with("@")) line.erase(0, 1);
      if (line.starts_with("/tmp/vesk-")) files.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return files;
  }

  platform::TempDir dir{"vision-path"};
  std::optional<vesk_testing::ScopedEnv> path;
};

// A picture made by ffmpeg from its test source, `frames` frames of it.
inline std::string make_picture(const std::string& dir, const std::string& name, const std::string& size, int frames) {
  const std::string path = dir + "/" + name;
  platform::run_shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=" + size + ":rate=5 -frames:v " +
                      std::to_string(frames) + " " + *platform::shell_quote(path) + " </dev/null");
  return platform::read_file(path).value_or("");
}

struct JpegSize {
  int width = 0;
  int height = 0;
};

// From the first start-of-frame marker; zeros when there is none.
inline JpegSize jpeg_size(const std::string& jpeg) {
  std::size_t i = 2;
  while (i + 9 < jpeg.size()) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return {};
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    const std::size_t length = static_cast<unsigned char>(jpeg[i + 2]) * 256u + static_cast<unsigned char>(jpeg[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      const auto byte = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(jpeg[i + k])); };
      return {byte(7) * 256 + byte(8), byte(5) * 256 + byte(6)};
    }
    i += 2 + length;
  }
  return {};
}

}  // namespace tools::vision_test
