// The three standard descriptors. A program started with one of them closed (`memopack >&-`)
// would be given that number by its next open, and whatever it then writes to the screen or to
// standard error would land in that file: a table, say.
#ifndef MEMOPACK_PLATFORM_DESCRIPTORS_H_
#define MEMOPACK_PLATFORM_DESCRIPTORS_H_

namespace memopack::platform {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (reading and writing), so that
// no file the program opens later can take their numbers. Descriptors that are open are left as
// they are. False when a closed one could not be given /dev/null: the program must then open no
// file at all.
[[nodiscard]] bool OpenClosedStandardDescriptors();

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_DESCRIPTORS_H_
