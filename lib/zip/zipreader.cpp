#include "zip/zipreader.h"

#include <sys/stat.h>
#include <zip.h>

#include "sys/dynlib.h"
#include "sys/sonames.h"

namespace zoze::zip {
namespace {

// libzip's functions, bound once.
struct Api {
  zip_t* (*open)(const char*, int, int*) = nullptr;
  void (*discard)(zip_t*) = nullptr;
  zip_int64_t (*numEntries)(zip_t*, zip_flags_t) = nullptr;
  int (*statIndex)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*) = nullptr;
  int (*externalAttributes)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t*,
                            zip_uint32_t*) = nullptr;
  zip_file_t* (*fopenIndex)(zip_t*, zip_uint64_t, zip_flags_t) = nullptr;
  zip_int64_t (*fread)(zip_file_t*, void*, zip_uint64_t) = nullptr;
  int (*fclose)(zip_file_t*) = nullptr;
  const char* (*strerror)(zip_t*) = nullptr;
  const char* (*fileStrerror)(zip_file_t*) = nullptr;
  void (*errorInitWithCode)(zip_error_t*, int) = nullptr;
  const char* (*errorStrerror)(zip_error_t*) = nullptr;
  void (*errorFini)(zip_error_t*) = nullptr;
};

Result<Api> bindZip() {
  auto library = sys::DynamicLibrary::open({sys::kZipSoname});
  if (!library) return Error("zip: " + library.error().message());
  Api table;
  Error err;
  auto bind = [&](auto*& fn, const char* name) {
    if (!err) err = library->bind(fn, name);
  };
  bind(table.open, "zip_open");
  bind(table.discard, "zip_discard");
  bind(table.numEntries, "zip_get_num_entries");
  bind(table.statIndex, "zip_stat_index");
  bind(table.externalAttributes, "zip_file_get_external_attributes");
  bind(table.fopenIndex, "zip_fopen_index");
  bind(table.fread, "zip_fread");
  bind(table.fclose, "zip_fclose");
  bind(table.strerror, "zip_strerror");
  bind(table.fileStrerror, "zip_file_strerror");
  bind(table.errorInitWithCode, "zip_error_init_with_code");
  bind(table.errorStrerror, "zip_error_strerror");
  bind(table.errorFini, "zip_error_fini");
  if (err) return Error("zip: " + err.message());
  return table;
}

// The library, loaded once on first use.
Result<const Api*> api() {
  static const Result<Api> loaded = bindZip();
  if (!loaded) return loaded.error();
  return &*loaded;
}

std::string codeText(const Api& zip, int code) {
  zip_error_t error;
  zip.errorInitWithCode(&error, code);
  std::string text = zip.errorStrerror(&error);
  zip.errorFini(&error);
  return text;
}

// The creator systems whose attributes carry a Unix mode in their upper 16 bits, and those that
// carry MS-DOS attributes in the lower byte.
constexpr int kCreatorUnix = ZIP_OPSYS_UNIX;
constexpr int kCreatorMacOSX = ZIP_OPSYS_OS_X;
constexpr int kCreatorMSDOS = ZIP_OPSYS_DOS;
constexpr int kCreatorNTFS = ZIP_OPSYS_WINDOWS_NTFS;
constexpr int kCreatorVFAT = ZIP_OPSYS_VFAT;

uint32_t modeOf(const std::string& name, int creator, uint32_t attributes) {
  uint32_t mode = 0;
  bool known = false;
  if (creator == kCreatorUnix || creator == kCreatorMacOSX) {
    mode = attributes >> 16;
    known = mode != 0;
    if (known && (mode & S_IFMT) == 0) mode |= S_IFREG;
  } else if (creator == kCreatorMSDOS || creator == kCreatorNTFS || creator == kCreatorVFAT) {
    known = true;
    if (attributes & 0x10) {
      mode = S_IFDIR | 0777;
    } else {
      mode = S_IFREG | ((attributes & 0x01) ? 0444 : 0666);
    }
  }
  bool directoryName = !name.empty() && name.back() == '/';
  if (!known) mode = directoryName ? (S_IFDIR | 0777) : (S_IFREG | 0666);
  if (directoryName) mode = (mode & 07777) | S_IFDIR;
  return mode;
}

}  // namespace

struct ArchiveState {
  const Api* zip = nullptr;
  zip_t* handle = nullptr;
  std::string path;
};

struct EntryState {
  const Api* zip = nullptr;
  zip_file_t* handle = nullptr;
  std::string name;
};

EntryReader::EntryReader(std::unique_ptr<EntryState> state) : state_(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() { ignore(close()); }

Result<size_t> EntryReader::read(void* buffer, size_t size) {
  if (!state_ || state_->handle == nullptr) return Error("zip: read of a closed entry");
  zip_int64_t n = state_->zip->fread(state_->handle, buffer, size);
  if (n < 0) {
    return Error("zip: " + state_->name + ": " + state_->zip->fileStrerror(state_->handle));
  }
  return static_cast<size_t>(n);
}

Error EntryReader::close() {
  if (!state_ || state_->handle == nullptr) return {};
  int code = state_->zip->fclose(state_->handle);
  state_->handle = nullptr;
  if (code != 0) return Error("zip: " + state_->name + ": " + codeText(*state_->zip, code));
  return {};
}

Archive::Archive(std::unique_ptr<ArchiveState> state) : state_(std::move(state)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() { ignore(close()); }

Result<Archive> Archive::open(const std::string& path) {
  auto zip = api();
  if (!zip) return zip.error();
  int code = 0;
  zip_t* handle = (*zip)->open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (handle == nullptr) return Error("zip: " + path + ": " + codeText(**zip, code));
  auto state = std::make_unique<ArchiveState>();
  state->zip = *zip;
  state->handle = handle;
  state->path = path;
  return Archive(std::move(state));
}

uint64_t Archive::count() const {
  if (!state_ || state_->handle == nullptr) return 0;
  zip_int64_t n = state_->zip->numEntries(state_->handle, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

Result<EntryInfo> Archive::entry(uint64_t index) const {
  const Api& zip = *state_->zip;
  zip_stat_t st;
  if (zip.statIndex(state_->handle, index, ZIP_FL_ENC_RAW, &st) != 0 ||
      !(st.valid & ZIP_STAT_NAME)) {
    return Error("zip: " + state_->path + ": " + zip.strerror(state_->handle));
  }
  EntryInfo info;
  info.name = st.name;
  info.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  zip_uint8_t creator = 0;
  zip_uint32_t attributes = 0;
  if (zip.externalAttributes(state_->handle, index, 0, &creator, &attributes) != 0) {
    creator = 0xff;
    attributes = 0;
  }
  info.mode = modeOf(info.name, creator, attributes);
  return info;
}

Result<EntryReader> Archive::openEntry(uint64_t index) {
  const Api& zip = *state_->zip;
  auto info = entry(index);
  if (!info) return info.error();
  zip_file_t* handle = zip.fopenIndex(state_->handle, index, 0);
  if (handle == nullptr) {
    return Error("zip: " + info->name + ": " + zip.strerror(state_->handle));
  }
  auto state = std::make_unique<EntryState>();
  state->zip = state_->zip;
  state->handle = handle;
  state->name = info->name;
  return EntryReader(std::move(state));
}

Error Archive::close() {
  if (!state_ || state_->handle == nullptr) return {};
  // Read-only: nothing to write back, so the archive is discarded rather than closed.
  state_->zip->discard(state_->handle);
  state_->handle = nullptr;
  return {};
}

}  // namespace zoze::zip
