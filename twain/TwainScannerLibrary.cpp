#include "twain/TwainScannerLibrary.h"

namespace vellory {

int TwainScannerLibrary::SelectSource(OwnerWindow) {
    return 0;
}
int TwainScannerLibrary::OpenSource() {
    return 0;
}
int TwainScannerLibrary::SetMultiTransfer(int) {
    return 0;
}
ImageHandle TwainScannerLibrary::AcquireImage(OwnerWindow) {
    return 0;
}
int TwainScannerLibrary::SourceState() {
    return 0;
}
int TwainScannerLibrary::LockImage(ImageHandle) {
    return 0;
}
double TwainScannerLibrary::QueryXResolution(ImageHandle) {
    return 0;
}
double TwainScannerLibrary::QueryYResolution(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::QueryWidth(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::QueryHeight(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::QueryDepth(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::QueryRowBytes(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::ReadRow(ImageHandle, int, std::uint8_t*) {
    return 0;
}
int TwainScannerLibrary::ReadRowRGB(ImageHandle, int, std::uint8_t*) {
    return 0;
}
int TwainScannerLibrary::UnlockImage(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::FreeImage(ImageHandle) {
    return 0;
}
int TwainScannerLibrary::CloseSource() {
    return 0;
}

} // namespace vellory
