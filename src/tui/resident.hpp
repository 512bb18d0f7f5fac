// Handing back the memory that loads, handshakes and screens no longer on view left resident.
#pragma once

#include <cstddef>

namespace lapdeck::tui {

// Unmaps the resident pages of every loaded object's never-written segments (code, constants,
// symbol and unwind tables). The kernel maps 64 KiB around each page a program touches and keeps
// it mapped, so loading, relocation and a TLS handshake leave megabytes resident that are never
// run again. The pages stay in the page cache; a page used later is mapped back on its first
// touch. Written segments (data, relocated tables) are left alone. Returns the bytes released.
size_t ReleaseUnusedCodePages();

// Resident bytes of this process now, 0 when it cannot be read.
size_t ResidentBytes();

// When to hand memory back: once the resident size has grown by `growth` since the last time and
// then held still between two checks, the work that grew it is over. What the screen on view
// uses comes back in the first check after a release; that becomes the new base, so the screen
// that is running is never released again and again.
class ResidentTrim {
 public:
  explicit ResidentTrim(size_t growth = 256 * 1024) : growth_(growth) {}

  // Called about once a second with ResidentBytes(); true when the caller should release now.
  bool Due(size_t resident);

 private:
  size_t growth_;
  size_t base_ = 0;  // 0 until the first check: start-up counts as growth
  size_t last_ = 0;
  bool rebase_ = false;
};

// The release itself: freed heap back to the system, then the code pages.
void ReleaseUnusedPages();

}  // namespace lapdeck::tui
