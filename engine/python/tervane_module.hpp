#pragma once
// The built-in module tervane of the embedded interpreter: its methods call dispatchCallback,
// and its type Stdout forwards what is written to it to a text callback, which captures the
// text of Python errors.

#include <functional>
#include <string_view>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

extern "C" PyObject* PyInit_emb(void);

namespace tervane {

using PythonTextSink = std::function<void(std::string_view)>;

// sys.stderr goes to sink until restoreStderr puts the previous stream back.
void captureStderr(PythonTextSink sink);
void restoreStderr();

// A new object of the type tervane.Stdout with the given sink (for tests; the capture makes its
// own). Null when the module is not initialised.
PyObject* newCaptureObject(PythonTextSink sink);

} // namespace tervane
