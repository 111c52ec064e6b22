#pragma once
// Shared by the cube's tests and the spine's: a cube that starts over for each
// test, with no concept sphere (words are placed by their hash), no laws files
// (HOME and VESK_AI_ROOT point nowhere), and no directory unless a test binds one.

#include <gtest/gtest.h>

#include <string>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_open.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace orlem::cube_test {

struct FreshCube : ::testing::Test {
  platform::TempDir home{"cube"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  vesk_testing::ScopedEnv root_env{"VESK_AI_ROOT", nullptr};

  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    sphere_install(ConceptSphere{});
    texel_cube_forget_open();
    texel_cube().last_failed_template_id = -1;
    reset_texel_grid("");
  }
  void TearDown() override {
    texel_cube_forget_open();
    texel_cube().last_failed_template_id = -1;
    reset_texel_grid("");
  }

  std::string face_bytes(const std::string& dir, int64_t face) {
    return platform::read_file(face_file_path(dir, face)).value_or("");
  }
};

// The 16 file bytes of a texel: four channels of four base-17 digits.
inline std::string texel_file_bytes(int64_t key, int64_t value, int64_t aux, int64_t score) {
  std::string out;
  for (int64_t channel : {key, value, aux, score}) {
    for (int d = 0; d < 4; ++d, channel /= 17) out += static_cast<char>(channel % 17);
  }
  return out;
}

// Where texel `index` lies in its face file.
inline std::size_t file_offset(int64_t index) { return 4 + 16 * static_cast<std::size_t>(index % kTexelsPerFace); }

}  // namespace orlem::cube_test
