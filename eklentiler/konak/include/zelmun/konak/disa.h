// What the host library exports when it is built as a shared library.
#pragma once

/// \file
/// The export marks of the host library's public API.
///
/// A shared build compiles the host library with hidden visibility, so it exports
/// only what carries `ZELMUN_KONAK_API`. A static build (the default) needs no mark,
/// and the macros are empty. `ZELMUN_KONAK_PAYLASIMLI` is defined for a shared build
/// by the CMake package and the pkg-config file, for the library and its users alike.

/// \def ZELMUN_KONAK_API
/// Marks a class, function or object as part of the host library's public API:
/// exported from the shared library.

/// \def ZELMUN_KONAK_GIZLI
/// Marks a type nested in a public class but defined in the library's sources: it
/// would inherit the class's export mark, and stays hidden instead.

#if defined(ZELMUN_KONAK_PAYLASIMLI) && (defined(__GNUC__) || defined(__clang__))
#define ZELMUN_KONAK_API __attribute__((visibility("default")))
#define ZELMUN_KONAK_GIZLI __attribute__((visibility("hidden")))
#else
#define ZELMUN_KONAK_API
#define ZELMUN_KONAK_GIZLI
#endif
