/*
 * Encodes rows of RGB bytes, top row first, as a PNG in memory and hands the result to
 * writeFileSafely. VTK's image and writer do the encoding, and a failure before that last step
 * returns the text of writeFailure without handing over any bytes.
 */
#include "files/pictureFile.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGWriter.h>
#include <vtkUnsignedCharArray.h>

#include <strings.h>

#include <cstring>

#include "files/safeFile.h"
#include "files/writerRun.h"

namespace {

// VTK images run bottom to top, so the rows are copied in reverse order.
void fillImage(vtkImageData* image, const std::vector<unsigned char>& rgb, int width, int height) {
  image->SetDimensions(width, height, 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  auto* pixels = static_cast<unsigned char*>(image->GetScalarPointer());
  const size_t row = 3 * static_cast<size_t>(width);
  // With a height of 3, row 0 goes to row 2, row 1 stays and row 2 goes to row 0.
  for (int y = 0; y < height; y++)
    memcpy(pixels + row * static_cast<size_t>(height - 1 - y), rgb.data() + row * y, row);
}

}  // namespace

std::string writePngFile(const std::vector<unsigned char>& rgb, int width, int height,
                         const std::string& path) {
  // The exact size keeps the copies in fillImage inside the buffer. The product is formed in
  // size_t, as width times height could overflow an int.
  if (width <= 0 || height <= 0 || rgb.size() != 3 * static_cast<size_t>(width) * height)
    return writeFailure(path, "the picture's size does not match its pixels");
  vtkNew<vtkImageData> image;
  fillImage(image, rgb, width, height);

  vtkNew<vtkPNGWriter> writer;
  writer->SetInputData(image);
  writer->WriteToMemoryOn();
  const std::string failure = runWriter(writer, [&] { writer->Write(); });
  if (!failure.empty()) return writeFailure(path, failure);
  vtkUnsignedCharArray* result = writer->GetResult();
  if (result == nullptr) return writeFailure(path, "the PNG writer gave nothing");
  const std::string bytes(reinterpret_cast<const char*>(result->GetPointer(0)),
                          static_cast<size_t>(result->GetNumberOfValues()));
  return writeFileSafely(path, bytes);
}

bool isPngFileName(const std::string& path) {
  return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}
