// Pictures and video without a window: the scene drawn off screen against
// the view's own picture of the same state and camera, in one process that
// holds both contexts; videos decoded back; and the batch run that writes
// them with no X server at all.
#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "files/particleFiles.h"
#include "files/videoFile.h"
#include "particle_writers.h"
#include "test_process.h"
#include "test_scratch.h"
#include "video_decode.h"
#include "view/scenePicture.h"
#include "view_probe.h"

namespace {

// Pixels of two top-down RGB pictures of one size that differ, and by how
// much at most.
struct Difference {
  int pixels = 0, most = 0;
};
Difference compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  Difference d;
  for (size_t i = 0; i + 2 < std::min(a.size(), b.size()); i += 3) {
    int worst = 0;
    for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(a[i + c] - b[i + c]));
    d.pixels += worst > 0;
    d.most = std::max(d.most, worst);
  }
  return d;
}

struct PictureCase {
  const char* name;
  bool surface;
  std::optional<std::array<double, 2>> orbit;
  bool frame;
  std::optional<double> dolly;
  bool colours;
  bool clean = false;                           // clean translucency
  std::optional<float> opacity = std::nullopt;  // the surface's; unset: the view's own
};

const PictureCase kPictureCases[] = {
    {"start camera, particles alone", false, std::nullopt, false, std::nullopt, false},
    {"start camera with the surface", true, std::nullopt, false, std::nullopt, false},
    {"turned and nearer", true, std::array<double, 2>{40, -25}, false, 0.7, false},
    {"framed, other colours", true, std::array<double, 2>{-20, 30}, true, 1.2, true},
    {"framed, clean translucency", true, std::nullopt, true, std::nullopt, false, true},
    {"framed, clean and a third opaque", true, std::nullopt, true, std::nullopt, false, true, 0.3f},
    {"framed, opaque", true, std::nullopt, true, std::nullopt, false, false, 1.0f},
};

// The off-screen picture of a state is the view's Ctrl+P picture of it, pixel
// for pixel, and drawing it leaves the view's own context working.
TEST(OffscreenPicture, IsTheViewsPictureOfTheSameStateAndCamera) {
  Fl::gl_visual(FL_RGB | FL_DOUBLE | FL_DEPTH);
  for (const PictureCase& c : kPictureCases) {
    SCOPED_TRACE(c.name);
    FrameProbe view(320, 240);
    view.particles->ivv = 1.5f;
    const float vector[3] = {0.5f, -0.3f, 0.2f};
    std::copy(vector, vector + 3, view.particles->initial_vector);
    PictureLook look;
    look.width = 320;
    look.height = 240;
    if (c.colours) {
      view.background = look.background = {1.0f, 1.0f, 1.0f};
      view.surface_color = look.surfaceColor = {1.0f, 0.5f, 0.0f};
    }
    look.orbit = c.orbit;
    look.frame = c.frame;
    look.dolly = c.dolly;
    view.clean_translucency = look.cleanTranslucency = c.clean;
    look.opacity = c.opacity;
    if (c.opacity) view.GALPHA = *c.opacity;
    CaptureStdout quiet;
    for (int i = 0; i < 60; i++) view.particles->update();
    if (c.surface) view.load();
    ASSERT_TRUE(view.open());
    if (c.orbit) view.camera.turn((*c.orbit)[0], (*c.orbit)[1]);
    if (c.frame) view.frameScene();
    if (c.dolly) view.camera.scaleDistance(*c.dolly);

    int w = 0, h = 0;
    const std::vector<unsigned char> shown = view.snapshot(w, h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    ScenePicture picture(look);
    ASSERT_EQ(picture.failure(), "");
    const std::vector<unsigned char> drawn =
        picture.draw(*view.particles, view.skin_polydata, view.angle);
    ASSERT_EQ(drawn.size(), shown.size());
    const Difference d = compare(drawn, shown);
    EXPECT_EQ(d.pixels, 0) << "differing by up to " << d.most;
    EXPECT_GT(compare(drawn, std::vector<unsigned char>(drawn.size(), 0)).pixels, 0);

    // The view draws on in its own context.
    const Difference again = compare(view.snapshot(w, h), shown);
    EXPECT_EQ(again.pixels, 0);
    EXPECT_EQ(view.frames.back().error, static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Frames of one colour each, stepping through the grey scale.
std::vector<unsigned char> flatFrame(int width, int height, int shade) {
  return std::vector<unsigned char>(3 * static_cast<size_t>(width) * height,
                                    static_cast<unsigned char>(shade));
}

TEST(Video, DecodesBackToItsFramesAndSize) {
  const struct {
    int width, height, frames, fps;
  } cases[] = {{64, 48, 1, 30}, {320, 240, 45, 25}, {600, 600, 12, 60}};
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / ("v" + std::to_string(c.frames) + ".mp4");
    VideoFile video;
    ASSERT_EQ(video.open(path, c.width, c.height, c.fps), "");
    for (int i = 0; i < c.frames; i++)
      ASSERT_EQ(video.addFrame(flatFrame(c.width, c.height, (i * 5) % 256)), "");
    EXPECT_FALSE(exists(path)) << "written only once finished";
    ASSERT_EQ(video.finish(), "");
    const DecodedVideo v = decode(path);
    EXPECT_EQ(v.frames, c.frames);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.codec, video.encoderName() == "libx264" ? "h264" : "mpeg4");
  }
}

// A video that cannot be made or written says so in one line naming the file
// and leaves no file; one given up before it is finished leaves an older
// file as it was.
TEST(Video, FailuresLeaveNoFileAndAnOldOneAsItWas) {
  ScratchDir dir;
  VideoFile odd;
  EXPECT_EQ(odd.open(dir / "odd.mp4", 65, 48, 30),
            "cannot write '" + dir / "odd.mp4" + "': a video's width and height must be even");
  {
    VideoFile video;
    ASSERT_EQ(video.open(dir / "no/such/dir.mp4", 64, 48, 30), "");
    ASSERT_EQ(video.addFrame(flatFrame(64, 48, 9)), "");
    EXPECT_EQ(video.addFrame(flatFrame(32, 48, 9)),
              "cannot write '" + dir / "no/such/dir.mp4" +
                  "': a frame's size does not match the video's");
    EXPECT_NE(video.finish().find("cannot write '" + dir / "no/such/dir.mp4" + "': "),
              std::string::npos);
  }
  writeText(dir / "old.mp4", "older");
  {
    VideoFile video;
    ASSERT_EQ(video.open(dir / "old.mp4", 64, 48, 30), "");
    ASSERT_EQ(video.addFrame(flatFrame(64, 48, 9)), "");
  }
  EXPECT_EQ(fileContents(dir / "old.mp4"), "older");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"old.mp4"}));
}

// The batch run with no X server writes the picture and the video at the
// size and in the colours asked for, beside the surface, and says so.
TEST(BatchPictures, WrittenWithoutAnyDisplay) {
  ScratchDir dir;
  Launch launch;
  launch.display = "";
  launch.dir = dir.path();
  launch.words = {"--batch", "--vector", "0.5,-0.3,0.2", "--variation", "1.5",     "--steps",
                  "30",      "--no-log", "--picture",    "p.png",       "--video", "v.mp4",
                  "--size",  "200x120",  "--fps",        "10",          "--frame", "--background",
                  "white",   "--export", "s.vtp"};
  Program program(launch);
  ASSERT_EQ(program.exitStatus(120), 0) << program.errors();
  EXPECT_EQ(program.errors(), "");
  EXPECT_NE(program.output().find("wrote p.png: 200x120 picture\n"), std::string::npos);
  EXPECT_NE(program.output().find("wrote v.mp4: 1 frames of 200x120 at 10 a second"),
            std::string::npos);
  EXPECT_TRUE(exists(dir / "s.vtp"));
  vtkNew<vtkPNGReader> reader;
  reader->SetFileName((dir / "p.png").c_str());
  reader->Update();
  int* size = reader->GetOutput()->GetDimensions();
  EXPECT_EQ(size[0], 200);
  EXPECT_EQ(size[1], 120);
  const auto* corner =  // top right, clear of the fountain
      static_cast<unsigned char*>(reader->GetOutput()->GetScalarPointer(199, 119, 0));
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255);
  const DecodedVideo v = decode(dir / "v.mp4");
  EXPECT_EQ(v.frames, 1);
  EXPECT_EQ(v.width, 200);
  EXPECT_EQ(v.height, 120);
}

}  // namespace

namespace {

// The program run in `dir` with no display on `common`, then `words`; its
// exit status, with nothing on standard error.
int runWithoutDisplay(const ScratchDir& dir, std::vector<std::string> common,
                      const std::vector<std::string>& words) {
  Launch launch;
  launch.display = "";
  launch.dir = dir.path();
  launch.words = std::move(common);
  launch.words.insert(launch.words.end(), words.begin(), words.end());
  Program program(launch);
  const int status = program.exitStatus(120);
  EXPECT_EQ(program.errors(), "");
  return status;
}

int runBatch(const ScratchDir& dir, const std::vector<std::string>& words) {
  return runWithoutDisplay(dir,
                           {"--batch", "--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--box",
                            "fit", "--no-log", "--size", "160x120"},
                           words);
}

// A series of pictures: each the picture of the single run that stops at its
// step, byte for byte, and the video one frame per picture.
TEST(BatchPictures, ASeriesIsTheSingleRunsPictureOfEachStep) {
  ScratchDir dir;
  ASSERT_EQ(runBatch(dir, {"--steps", "12", "--every", "4", "--orbit", "20,10", "--frame",
                           "--picture", "p_{}.png", "--video", "v.mp4"}),
            0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"p_04.png", "p_08.png", "p_12.png", "v.mp4"}));
  for (const char* step : {"4", "8", "12"}) {
    SCOPED_TRACE(step);
    ScratchDir single;
    ASSERT_EQ(
        runBatch(single, {"--steps", step, "--orbit", "20,10", "--frame", "--picture", "p.png"}),
        0);
    const std::string padded = std::string(step).size() == 1 ? std::string("0") + step : step;
    EXPECT_EQ(fileContents(dir / ("p_" + padded + ".png")), fileContents(single / "p.png"));
  }
  const DecodedVideo v = decode(dir / "v.mp4");
  EXPECT_EQ(v.frames, 3);
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.height, 120);
}

// A PNG file's pixels as RGB, rows in the reader's order.
struct PngPixels {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * w + x)]; }
};

PngPixels readPng(const std::string& path) {
  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  PngPixels p;
  p.w = image->GetDimensions()[0];
  p.h = image->GetDimensions()[1];
  const int components = image->GetNumberOfScalarComponents();
  const auto* data = static_cast<const unsigned char*>(image->GetScalarPointer());
  for (size_t i = 0; i < static_cast<size_t>(p.w) * p.h; i++)
    for (int c = 0; c < 3; c++) p.rgb.push_back(data[i * components + c]);
  return p;
}

// How the surface's colour varies inside its outline: over the pixels whose
// 5 x 5 neighbourhood is all off the background, the neighbours along a row
// that differ by more than 12 (summed over the channels: the edges of the
// blotches that blending the layers in strip order leaves), and the specks
// more than 20 off their neighbourhood's median (a particle showing
// through).
struct Texture {
  int inside = 0, jumps = 0, specks = 0;
};

Texture textureOf(const PngPixels& p, const unsigned char background[3]) {
  const auto difference = [](const unsigned char* a, const unsigned char* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
  };
  Texture t;
  for (int y = 2; y < p.h - 2; y++) {
    for (int x = 2; x < p.w - 3; x++) {
      bool inside = true;
      std::array<std::vector<int>, 3> near;
      for (int j = -2; j <= 2; j++)
        for (int i = -2; i <= 2; i++) {
          inside = inside && difference(p.at(x + i, y + j), background) > 6;
          for (int c = 0; c < 3; c++) near[c].push_back(p.at(x + i, y + j)[c]);
        }
      if (!inside) continue;
      t.inside++;
      t.jumps += difference(p.at(x, y), p.at(x + 1, y)) > 12;
      int off = 0;
      for (int c = 0; c < 3; c++) {
        std::nth_element(near[c].begin(), near[c].begin() + 12, near[c].end());
        off += std::abs(p.at(x, y)[c] - near[c][12]);
      }
      t.specks += off > 20;
    }
  }
  return t;
}

// One particle, its field 0.01 on a sphere of radius 10 around it: drawn
// plain, the half-transparent sphere is blotched where its back layer was
// blended under its front one in some strips and not in others; clean, one
// layer is blended everywhere and only the particle at its centre shows
// through, as the view's `t` draws it; at --opacity 1 the sphere is opaque
// and hides the particle. --opacity 0.5 is the plain look, byte for byte.
TEST(BatchPictures, CleanTranslucencyAndOpacityOffScreen) {
  ScratchDir dir;
  writeText(dir / "one.xyz", "20 0 0\n");
  const std::vector<std::string> common = {"--batch",  "--particles", "one.xyz", "--box",
                                           "fixed",    "--isovalue",  "0.01",    "--frame",
                                           "--no-log", "--size",      "160x160", "--picture"};
  const auto picture = [&](const std::string& name, std::vector<std::string> look) {
    std::vector<std::string> words = common;
    words.push_back(name);
    words.insert(words.end(), look.begin(), look.end());
    EXPECT_EQ(runWithoutDisplay(dir, {}, words), 0) << name;
    return readPng(dir / name);
  };
  const unsigned char green[3] = {45, 175, 100};
  const Texture plain = textureOf(picture("plain.png", {}), green);
  const Texture clean = textureOf(picture("clean.png", {"--clean-translucency"}), green);
  const Texture opaque = textureOf(picture("opaque.png", {"--opacity", "1"}), green);
  picture("half.png", {"--opacity", "0.5"});
  EXPECT_EQ(fileContents(dir / "half.png"), fileContents(dir / "plain.png"));

  // The sphere fills about the same disc in each.
  EXPECT_GT(plain.inside, 5000);
  EXPECT_NEAR(clean.inside, plain.inside, plain.inside / 50);
  EXPECT_NEAR(opaque.inside, plain.inside, plain.inside / 50);
  EXPECT_GT(plain.jumps, 100) << "blotched";
  EXPECT_LT(10 * clean.jumps, plain.jumps) << "clean";
  EXPECT_GT(clean.specks, 0) << "the particle shows through";
  EXPECT_LE(clean.specks, 9) << "and nothing else";
  EXPECT_EQ(opaque.specks, 0) << "hidden behind the opaque surface";
  EXPECT_LT(10 * opaque.jumps, plain.jumps);
}

// A cube of 27 particles one apart, its corner at `x0` on the x axis.
std::string cubeCsv(float x0) {
  ParticleSet set;
  for (int i = 0; i < 27; i++)
    set.positions.insert(
        set.positions.end(),
        {x0 + static_cast<float>(i % 3), static_cast<float>(i / 3 % 3), static_cast<float>(i / 9)});
  return csvText(set);
}

// At a fixed isovalue of 20, which the walls of the cube's fitted box cross:
// at its own percentiles (8.1 to 14.7 at its particles) so small a cube's
// field is above the isovalue all over those walls (14.2 at their corners,
// 0.2 from a particle), and the run would warn of it.
int runParticles(const ScratchDir& dir, const std::vector<std::string>& words) {
  return runWithoutDisplay(
      dir, {"--batch", "--no-log", "--grid", "24", "--size", "160x120", "--isovalue", "20"}, words);
}

// Pictures of a series of particle files: one a frame, each the single run's
// picture where that frames the same, all from the camera framed on the first
// frame (a video that holds still) unless --frame frames each one; the
// second frame lies elsewhere, so that which camera saw it shows.
TEST(BatchPictures, ParticleFramesSeenFromTheFirstFramesCamera) {
  struct Case {
    std::vector<std::string> camera;
    bool secondFramedOnItsOwn;
  };
  for (const Case& c : {Case{{}, false}, Case{{"--frame"}, true}}) {
    SCOPED_TRACE(c.camera.empty() ? "default camera" : "--frame");
    ScratchDir dir;
    writeText(dir / "f_1.csv", cubeCsv(0));
    writeText(dir / "f_2.csv", cubeCsv(8));
    std::vector<std::string> series = {"--particles", "f_{}.csv",  "--first",  "1",       "--last",
                                       "2",           "--picture", "p_{}.png", "--video", "v.mp4"};
    series.insert(series.end(), c.camera.begin(), c.camera.end());
    ASSERT_EQ(runParticles(dir, series), 0);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"f_1.csv", "f_2.csv", "p_1.png", "p_2.png", "v.mp4"}));
    EXPECT_EQ(decode(dir / "v.mp4").frames, 2);
    for (const char* frame : {"1", "2"}) {
      std::vector<std::string> single = {"--particles", std::string("f_") + frame + ".csv",
                                         "--picture", std::string("one_") + frame + ".png"};
      single.insert(single.end(), c.camera.begin(), c.camera.end());
      ASSERT_EQ(runParticles(dir, single), 0);
    }
    EXPECT_EQ(fileContents(dir / "p_1.png"), fileContents(dir / "one_1.png"));
    EXPECT_EQ(fileContents(dir / "p_2.png") == fileContents(dir / "one_2.png"),
              c.secondFramedOnItsOwn);
  }
}

}  // namespace
