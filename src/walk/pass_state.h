// The walk room (src/walk/): the one walk over the data files, which the pack makes and the
// check makes again with its changes dropped, and what it is made of: the run's state and its
// parts (this file), the data files and their handles (walk/data_files.h), the working record
// with the rules of MEMOFLD (walk/working_record.h), the announcer of the memos ahead
// (walk/memo_announcer.h), the header locks and the check of the tables against what the run
// left (walk/final_check.h), the linear walk (walk/linear_pass.h) and what it tells a walk that
// only looks (walk/walk_observer.h). It includes the screen room and the libraries,
// never the pass, the check or the command line.
//
// The state of one run of the packer, as one object made of the parts its users take: the
// attributes of the screen (ScreenAttributes: the error box and the progress row take them
// alone), the handles of the data files (DataFiles), the memo-table record the walk is at with
// its fields (WorkingRecord), and what is the pass's own: the memo buffer, the step being run,
// the bound of the walk's removals and what stopped it. RunMain owns it; the pass
// (pass/pack_memos.h) and its walk (walk/linear_pass.h) are handed it whole, the close-out
// (pass/close_out.h), the data files' steps and the error box only their parts.
#ifndef MEMOPACK_WALK_PASS_STATE_H_
#define MEMOPACK_WALK_PASS_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen_attributes.h"
#include "walk/data_files.h"
#include "walk/working_record.h"

namespace memopack {

inline constexpr int32_t kMemoBufferBytes = 4096;

struct PassState {
  ScreenAttributes Screen;
  DataFiles Files;
  WorkingRecord Record;

  // Holds one memo on its way from the old memo file to the new one. Empty until the main block
  // has checked the memory and obtained it (kMemoBufferBytes bytes); it then lives until the end.
  std::vector<uint8_t> MemoBuffer;

  // The message of the step being run; the error box shows it when the step fails.
  std::string StepMessage;

  // The first main-table record the walk may remove: the undo journal holds the main table only
  // from the record first marked when it was written (UndoJournal::HoldsMainRecordsFrom). A
  // record before it, marked since by another program, is not removed: the walk stops with
  // kUndoNotWritten and the run is undone. 1 outside a pass.
  int64_t MainRecordsRemovableFrom = 1;

  // Set when PassInterrupted stopped the pass; cleared at the start of every pass.
  bool StoppedForInterrupt = false;

  // The tables as the run last left them: noted before the walk and, under both header locks,
  // after each cut and header write of the walk; the final check compares with it.
  TablesLeft Left;
  // Set when the walk, before a cut, found a table changed since: the walk stops without a box
  // and the run is undone with the changed tables kept. Cleared at the start of every pass.
  OtherWriters ChangedByOthers;
};

// A safe point of the pass: true when a SIGINT or SIGTERM has asked the pass to stop (and then
// pass.StoppedForInterrupt is set). The pass then ends here as after a failed step, without a
// box. Interrupts are deferred (not acted on by the process) for the whole of PackMemos.
[[nodiscard]] bool PassInterrupted(PassState& pass);

}  // namespace memopack

#endif  // MEMOPACK_WALK_PASS_STATE_H_
