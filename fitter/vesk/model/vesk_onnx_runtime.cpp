/*
 * Finds the ONNX Runtime C API table at run time. The library path comes from the
 * `vesk_ml_runtime_library` setting, or the recorded default when that is empty; the library is
 * opened with dlopen, and its `OrtGetApiBase` entry point is asked for the version 9 table. The
 * table is cached per path in a function-local map, so later calls with the same path skip the
 * load. Compile-time checks tie each used field of `VESK_ORT_API` to its index in the runtime's
 * table. `vesk_ort_take_error` turns a returned status into text and releases that status.
 */
#include "model/vesk_onnx_runtime.h"

#include <dlfcn.h>

#include <map>

#include "cfg/cfg.h"

// Every used entry at its place in the runtime's table.
#define VESK_ORT_ENTRY(name, index) \
  static_assert(offsetof(VESK_ORT_API, name) == (index) * sizeof(void*), #name " is entry " #index)
// offsetof needs a standard-layout type. Each check multiplies the index by the pointer size: Run
// at 9 must start at byte 72 on a 64-bit build.
VESK_ORT_ENTRY(GetErrorCode, 1);
VESK_ORT_ENTRY(GetErrorMessage, 2);
VESK_ORT_ENTRY(CreateEnv, 3);
VESK_ORT_ENTRY(CreateSession, 7);
VESK_ORT_ENTRY(Run, 9);
VESK_ORT_ENTRY(SessionGetInputCount, 30);
VESK_ORT_ENTRY(SessionGetOutputCount, 31);
VESK_ORT_ENTRY(SessionGetInputTypeInfo, 33);
VESK_ORT_ENTRY(SessionGetOutputTypeInfo, 34);
VESK_ORT_ENTRY(SessionGetInputName, 36);
VESK_ORT_ENTRY(SessionGetOutputName, 37);
VESK_ORT_ENTRY(CreateTensorWithDataAsOrtValue, 49);
VESK_ORT_ENTRY(GetTensorMutableData, 51);
VESK_ORT_ENTRY(CastTypeInfoToTensorInfo, 55);
VESK_ORT_ENTRY(GetTensorElementType, 60);
VESK_ORT_ENTRY(GetDimensionsCount, 61);
VESK_ORT_ENTRY(GetDimensions, 62);
VESK_ORT_ENTRY(GetTensorShapeElementCount, 64);
VESK_ORT_ENTRY(GetTensorTypeAndShape, 65);
VESK_ORT_ENTRY(CreateCpuMemoryInfo, 69);
VESK_ORT_ENTRY(AllocatorFree, 76);
VESK_ORT_ENTRY(GetAllocatorWithDefaultOptions, 78);
VESK_ORT_ENTRY(ReleaseEnv, 92);
VESK_ORT_ENTRY(ReleaseStatus, 93);
VESK_ORT_ENTRY(ReleaseMemoryInfo, 94);
VESK_ORT_ENTRY(ReleaseSession, 95);
VESK_ORT_ENTRY(ReleaseValue, 96);
VESK_ORT_ENTRY(ReleaseRunOptions, 97);
VESK_ORT_ENTRY(ReleaseTypeInfo, 98);
VESK_ORT_ENTRY(ReleaseTensorTypeAndShapeInfo, 99);
VESK_ORT_ENTRY(ReleaseSessionOptions, 100);
#undef VESK_ORT_ENTRY

namespace {

// What the library's entry point `OrtGetApiBase` answers: its first entry
// hands out the table of a version.
struct VESK_ORT_API_BASE {
  // A null answer means the library has no table of the version asked for.
  const VESK_ORT_API* (*GetApi)(uint32_t version);
};

// The version whose table layout the header declares; it is passed to GetApi unchanged.
constexpr uint32_t VESK_ORT_API_VERSION = 9;

}  // namespace

const char* vesk_onnx_default_library() { return VESK_ONNXRUNTIME_LIBRARY; }

const VESK_ORT_API* vesk_onnx_runtime(std::string& path, std::string& why) {
  // By path; never closed: the runtime keeps process-wide state of its own.
  static std::map<std::string, const VESK_ORT_API*> tables;
  path = cfg_get_value("vesk_ml_runtime_library");
  if (path.empty()) path = vesk_onnx_default_library();
  // Only successful opens are cached. Naming a different path later loads that library and gives
  // it its own entry.
  if (const auto known = tables.find(path); known != tables.end()) return known->second;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = dlerror();
    why = error ? error : "cannot be opened";
    return nullptr;
  }
  using GET_API_BASE = const VESK_ORT_API_BASE* (*)();
  auto get_base = reinterpret_cast<GET_API_BASE>(dlsym(library, "OrtGetApiBase"));
  const VESK_ORT_API_BASE* base = get_base ? get_base() : nullptr;
  const VESK_ORT_API* table = base && base->GetApi ? base->GetApi(VESK_ORT_API_VERSION) : nullptr;
  if (!table) {
    why = !get_base ? "it has no entry point OrtGetApiBase"
                    : "it offers no API table of version " + std::to_string(VESK_ORT_API_VERSION);
    // Nothing is cached on failure, so the next call repeats the whole attempt.
    dlclose(library);
    return nullptr;
  }
  tables.emplace(path, table);
  return table;
}

std::string vesk_ort_take_error(const VESK_ORT_API* api, OrtStatus* status) {
  if (!status) return {};
  std::string text = api->GetErrorMessage(status);
  // An empty message still yields text naming the numeric code. An empty result therefore means
  // only a null, successful status.
  if (text.empty()) text = "runtime error " + std::to_string(api->GetErrorCode(status));
  api->ReleaseStatus(status);
  return text;
}
