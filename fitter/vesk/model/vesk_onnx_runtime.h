// The leading part of ONNX Runtime's C API table (version 9) that the
// candidate filter uses, declared from the runtime's public C API reference,
// and the library that provides it. The library is opened on first use, so a
// process that never asks for a model never loads it, and a missing library
// costs nothing unless a model is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The runtime's handles; only pointers to them cross the table.
struct OrtAllocator;
struct OrtEnv;
struct OrtMemoryInfo;
struct OrtRunOptions;
struct OrtSession;
struct OrtSessionOptions;
struct OrtStatus;
struct OrtTensorTypeAndShapeInfo;
struct OrtTypeInfo;
struct OrtValue;

// The values of the runtime's enumerations that the module passes or reads.
enum VESK_ORT_VALUE : int {
  VESK_ORT_LOGGING_LEVEL_WARNING = 2,
  VESK_ORT_TENSOR_FLOAT = 1,
  VESK_ORT_ARENA_ALLOCATOR = 1,
  VESK_ORT_MEM_TYPE_DEFAULT = 0,
};

// The table in the runtime's order, up to the last entry used; the entries
// in between are kept as untyped slots so that every used entry lands at
// its place (checked in the source file).
struct VESK_ORT_API {
  using STATUS = OrtStatus*;
  void* m_slot_0;
  int (*GetErrorCode)(const OrtStatus* status);
  const char* (*GetErrorMessage)(const OrtStatus* status);
  STATUS (*CreateEnv)(int logging_level, const char* log_id, OrtEnv** out);
  void* m_slots_4_6[3];
  STATUS (*CreateSession)(const OrtEnv* env, const char* model_path, const OrtSessionOptions* options,
                          OrtSession** out);
  void* m_slot_8;
  STATUS (*Run)(OrtSession* session, const OrtRunOptions* run_options, const char* const* input_names,
                const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                size_t output_count, OrtValue** outputs);
  void* m_slots_10_29[20];
  STATUS (*SessionGetInputCount)(const OrtSession* session, size_t* out);
  STATUS (*SessionGetOutputCount)(const OrtSession* session, size_t* out);
  void* m_slot_32;
  STATUS (*SessionGetInputTypeInfo)(const OrtSession* session, size_t index, OrtTypeInfo** out);
  STATUS (*SessionGetOutputTypeInfo)(const OrtSession* session, size_t index, OrtTypeInfo** out);
  void* m_slot_35;
  STATUS (*SessionGetInputName)(const OrtSession* session, size_t index, OrtAllocator* allocator, char** out);
  STATUS (*SessionGetOutputName)(const OrtSession* session, size_t index, OrtAllocator* allocator, char** out);
  void* m_slots_38_48[11];
  STATUS (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, size_t byte_count,
                                           const int64_t* shape, size_t shape_count, int element_type,
                                           OrtValue** out);
  void* m_slot_50;
  STATUS (*GetTensorMutableData)(OrtValue* value, void** out);
  void* m_slots_52_54[3];
  STATUS (*CastTypeInfoToTensorInfo)(const OrtTypeInfo* type_info, const OrtTensorTypeAndShapeInfo** out);
  void* m_slots_56_59[4];
  STATUS (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, int* out);
  STATUS (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, size_t* out);
  STATUS (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, int64_t* dims, size_t dim_count);
  void* m_slot_63;
  STATUS (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info, size_t* out);
  STATUS (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out);
  void* m_slots_66_68[3];
  STATUS (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, OrtMemoryInfo** out);
  void* m_slots_70_75[6];
  STATUS (*AllocatorFree)(OrtAllocator* allocator, void* p);
  void* m_slot_77;
  STATUS (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);
  void* m_slots_79_91[13];
  void (*ReleaseEnv)(OrtEnv* env);
  void (*ReleaseStatus)(OrtStatus* status);
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);
  void (*ReleaseSession)(OrtSession* session);
  void (*ReleaseValue)(OrtValue* value);
  void (*ReleaseRunOptions)(OrtRunOptions* options);
  void (*ReleaseTypeInfo)(OrtTypeInfo* type_info);
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info);
  void (*ReleaseSessionOptions)(OrtSessionOptions* options);
};

// The library path CMake recorded at configuration.
const char* vesk_onnx_default_library();

// The table of the library named by `vesk_ml_runtime_library` (default: the
// recorded path), opened with local binding on the first call that names
// it; the library stays for the process. Null, with `why` saying what
// failed, when the library cannot be opened, has no entry point or answers
// no table of version 9; the next call tries again. `path` gets the library
// named.
const VESK_ORT_API* vesk_onnx_runtime(std::string& path, std::string& why);

// The message of a runtime status, which is released; empty for success (null).
std::string vesk_ort_take_error(const VESK_ORT_API* api, OrtStatus* status);
