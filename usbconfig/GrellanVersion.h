// The version the library reports to its callers and in its About box.
#pragma once

inline constexpr int kGrellanVersionMajor = 1;
inline constexpr int kGrellanVersionMinor = 7;
