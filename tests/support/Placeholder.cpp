// Keeps the support library non-empty until its helpers arrive.
namespace corv::test {
int supportLibraryAnchor() { return 0; }
}  // namespace corv::test
