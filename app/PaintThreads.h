// The toolkit fills large areas on the threads of its global thread pool and
// waits for them. A pool thread the system refuses to start never runs its
// share, and the paint waits for good; idle pool threads end after 30 s, so
// any paint after a quiet half minute needs new ones. The window therefore
// starts the pool's threads while threads can be had and keeps them for the
// run: painting then needs no new thread, whatever the system refuses later.
#pragma once

namespace halvane {

// Most threads the pool keeps: a window of this size gains nothing from more.
inline constexpr int kPaintThreads = 4;

// Starts the pool's threads (at most kPaintThreads) and keeps them from
// ending. False, said on stderr, when not all of them could be started now.
bool KeepPaintThreads();

// The program's last step, once the window and its threads are gone: gives
// CODE back for main to return. After a refusal in KeepPaintThreads the pool
// counts a thread that never started, and the toolkit's wait for its pool
// at exit would never end; the process then ends here, with CODE.
int EndProgram(int code);

}  // namespace halvane
