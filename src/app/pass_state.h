// What the pass shares between its frame (app/pack_memos.h), its walk (app/linear_pass.h) and
// its close-out (app/close_out.h): the step being run, the bound of the walk's removals, the
// memo buffer, the pass's attribute, and the safe point of an interrupt.
#ifndef MEMOPACK_APP_PASS_STATE_H_
#define MEMOPACK_APP_PASS_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace memopack {

// Attribute of standard output during the pass; InitSettings sets it to 0x71 (blue on light
// grey).
inline uint8_t PassAttr = 0;

inline constexpr int32_t kMemoBufferBytes = 4096;

// Holds one memo on its way from the old memo file to the new one. Empty until the main block has
// checked the memory and obtained it (kMemoBufferBytes bytes); it then lives until the end.
std::vector<uint8_t>& MemoBuffer();

// The message of the step being run; the error box shows it when the step fails.
inline std::string StepMessage;

// The first main-table record the walk may remove: the undo journal holds the main table only
// from the record first marked when it was written (UndoJournal::HoldsMainRecordsFrom). A record
// before it, marked since by another program, is not removed: the walk stops with
// kUndoNotWritten and the run is undone. 1 outside a pass.
inline int64_t MainRecordsRemovableFrom = 1;

// A safe point of the pass: true when a SIGINT or SIGTERM has asked the pass to stop. The pass
// then ends here as after a failed step, without a box. Interrupts are deferred (not acted on
// by the process) for the whole of PackMemos.
[[nodiscard]] bool PassInterrupted();

// Whether PassInterrupted() has stopped the pass since ClearPassInterrupted (as the pass starts).
bool PassStoppedForInterrupt();
void ClearPassInterrupted();

}  // namespace memopack

#endif  // MEMOPACK_APP_PASS_STATE_H_
