#pragma once
// Fixed class ids of the library's five creatable classes.

namespace corv::clsid {
inline constexpr const char* MIPersonSearch = "6f1c7d2a-3b84-4e59-9a0d-5c2e81f4b731";
inline constexpr const char* LDAPDirectorySearch = "a2d94e17-8c35-4f6b-b1e0-7d93c5a2f804";
inline constexpr const char* LDAPSearchResult = "c47b0e93-15da-4a28-8f6c-2e9b4d71a3c5";
inline constexpr const char* LDAPSearchResults = "0e85f3b6-92c1-47d4-a6e7-b3f1d8c04a92";
inline constexpr const char* StringCollection = "d9a3c51e-6f07-4b82-9d4a-81e6c2b7f015";
}  // namespace corv::clsid
