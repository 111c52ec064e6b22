#pragma once
// A reply turn's outcome written back into the texel the spine chose: a
// success strengthens it by 350, a failure drops it by 45000 (to 17 when that
// would not leave it above 0), and the texel may move within its cell.

#include <cstdint>
#include <string>

namespace orlem {

// Loads the texel's face, keeps its key, aux and hue, sets sign class 2 (score
// + 350, at most 83520) or 0 (score - 45000 when above 45000, else 17) and
// sorts its cell. The index is clamped to 0..29477. Writes no file.
void texel_outcome_apply(int64_t texel_index, bool success);

// texel_outcome_apply, and on failure remembers the template id as the last
// failed one, which steers the spine's next runs.
void texel_outcome_commit(int64_t texel_index, int64_t template_id, bool success);

// Writes back the faces a commit touched: the face of p0 and, when it differs,
// the face of the committed texel (which may have spilled onto a neighbouring
// face). Results are not reported; a failed write leaves the old file whole.
void write_turn_faces(const std::string& cube_dir, int64_t p0_face, int64_t texel_index);

}  // namespace orlem
