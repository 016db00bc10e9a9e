// Identity of the module's application servers: the classic server (also the design-time
// ServerGUID / ServerName of the report window's connection) and the managed server announced
// to the host by the load entry and the identity exports. Constant zero-terminated UTF-16
// texts that live as long as the library is loaded.
#pragma once

inline constexpr char16_t kServerGUID[] = u"{6F1C2B80-3D47-4E9A-B2C5-81E07A94D3B6}";
inline constexpr char16_t kServerName[] = u"QNmRprce.QNmRprceDmr";
inline constexpr char16_t kServerGUIDNet[] = u"{A07D5E19-C2B8-4F63-9D10-4E8B27C6F5A3}";
inline constexpr char16_t kServerNameNet[] = u"QNmRprceBD.QNmRprce";
inline constexpr char16_t kPublicKeyToken[] = u"b5e1a0c93f2e8d07";
