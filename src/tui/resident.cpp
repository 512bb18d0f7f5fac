// Handing back memory: see resident.hpp.
#include "tui/resident.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace lapdeck::tui {
namespace {

struct Release {
  uintptr_t page = 0;
  uintptr_t vdso = 0;
  size_t bytes = 0;
};

// An object whose code is patched at load time has written (so private) pages among its code.
bool hasTextRelocations(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_DYNAMIC) continue;
    for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
         d->d_tag != DT_NULL; ++d) {
      if (d->d_tag == DT_TEXTREL) return true;
      if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// Runs under the loader's lock, so no library is being mapped or relocated meanwhile.
int releaseObject(dl_phdr_info* info, size_t, void* data) {
  auto& r = *static_cast<Release*>(data);
  auto header = reinterpret_cast<uintptr_t>(info->dlpi_phdr);
  if (r.vdso != 0 && header - r.vdso < r.page) return 0;  // the kernel's own pages
  if (hasTextRelocations(info)) return 0;
  // The program headers lie in the first segment: all are read before any page goes.
  std::pair<uintptr_t, uintptr_t> ranges[16];
  int count = 0;
  for (int i = 0; i < info->dlpi_phnum && count < 16; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // A segment the loader may write (relocations, the part made read-only after them) holds
    // pages that exist nowhere else.
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) != 0) continue;
    // Whole pages only: a page shared with a written segment is that segment's.
    uintptr_t start = (info->dlpi_addr + ph.p_vaddr + r.page - 1) & ~(r.page - 1);
    uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(r.page - 1);
    if (end > start) ranges[count++] = {start, end};
  }
  for (int i = 0; i < count; ++i) {
    auto [start, end] = ranges[i];
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
      r.bytes += end - start;
    }
  }
  return 0;
}

}  // namespace

size_t ReleaseUnusedCodePages() {
  Release r;
  r.page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  r.vdso = getauxval(AT_SYSINFO_EHDR);
  dl_iterate_phdr(releaseObject, &r);
  return r.bytes;
}

size_t ResidentBytes() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "size resident shared ...", in pages
  char* rest = nullptr;
  std::strtoull(buf, &rest, 10);
  unsigned long long pages = std::strtoull(rest, nullptr, 10);
  return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool ResidentTrim::Due(size_t resident) {
  if (resident == 0) return false;
  if (rebase_) {
    rebase_ = false;
    base_ = last_ = resident;
    return false;
  }
  if (base_ != 0 && resident < base_) base_ = resident;
  bool grown = base_ == 0 || resident >= base_ + growth_;
  bool still = last_ != 0 && resident <= last_ + growth_ / 4;
  last_ = resident;
  if (!grown || !still) return false;
  rebase_ = true;
  return true;
}

void ReleaseUnusedPages() {
  malloc_trim(0);
  ReleaseUnusedCodePages();
}

}  // namespace lapdeck::tui
