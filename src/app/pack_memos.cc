#include "app/pack_memos.h"

namespace memopack {

// Until the pass exists nothing is packed, and nothing says otherwise.
PackOutcome PackMemos() { return PackOutcome::kNotPacked; }

}  // namespace memopack
