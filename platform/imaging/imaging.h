#pragma once
// The imaging calls the machine makes: C-style calls on integer handles, over OpenCV.
//
// Conventions of every call
// - Objects (application, systems, digitizers, buffers, displays, pattern models and
//   results, blob feature lists and results, measurement markers) are named by handles:
//   positive integers, never reused in a process. 0 (M_NULL) is no object.
// - An allocation returns the new handle and also writes it through its last argument
//   when that is not null; it returns 0 when it failed. Every other call returns 1 (or
//   the value asked for) on success and 0 when it did nothing.
// - A call on a handle that names no object of the kind it needs does nothing and
//   returns 0. The reason of the calling thread's last failed call is kept for
//   MappGetError; while error printing is on (the default), each failure is also
//   written to standard error.
// - Allocations need an application (MappAlloc). Freeing an object frees what was
//   allocated on it: a system its digitizers, buffers, displays and tool objects; a
//   buffer its child buffers; a display its overlay; the application everything.
// - Every call may run on any thread. The grab threads run the per-frame hooks while
//   other threads call in; each object guards its own state. Calls never hold a lock
//   while they run a hook or ask a frame source for a picture.
//
// Images
// - Buffers hold 8-bit unsigned pixels in 1 or 3 bands (red, green, blue). A child
//   buffer is a rectangle of its parent and shares its pixels; operations on a child
//   read and write only inside that rectangle.
// - Pixel coordinates: x to the right, y down; (0, 0) is the centre of the top-left
//   pixel. Angles are degrees, counter-clockwise as the picture is seen (y down).
// - A colour is either a grey value 0..255 (written to every band) or a packed colour
//   M_RGB888(r, g, b) = 0x40000000 + b * 65536 + g * 256 + r. A packed colour written
//   into a one-band buffer becomes its luminance (0.299 r + 0.587 g + 0.114 b, rounded).
// - Copies between buffers of different sizes copy the overlapping top-left part; a
//   one-band source fills every band of a three-band target, a three-band source gives
//   its luminance to a one-band target.
//
// Files: names go through win::localPath (the system's Windows paths are mapped under
// the data root). A file is written under a temporary name and renamed over the old
// one, so a failed write leaves an existing file whole.

#include <cstdint>

using MInt = int64_t;
using MId = int64_t;

// ---------------------------------------------------------------------------------
// General values
inline constexpr MId M_NULL = 0;
inline constexpr MInt M_DEFAULT = 0x10000000;
inline constexpr MId M_DEFAULT_HOST = 0x10000001;  // the host system, always there
inline constexpr MInt M_ALL = 0x20000000;
inline constexpr MInt M_ENABLE = -9997;
inline constexpr MInt M_DISABLE = -9999;
inline constexpr MInt M_INFINITE = -1;

// Added to a text inquiry code: asks for the size in bytes (with the terminating zero)
// that the text inquiry writes.
inline constexpr MInt M_STRING_SIZE = 0x08000000;

constexpr MInt M_RGB888(MInt r, MInt g, MInt b) {
  return 0x40000000 + (b & 0xFF) * 65536 + (g & 0xFF) * 256 + (r & 0xFF);
}
inline constexpr MInt M_COLOR_BLACK = M_RGB888(0, 0, 0);
inline constexpr MInt M_COLOR_WHITE = M_RGB888(255, 255, 255);
inline constexpr MInt M_COLOR_RED = M_RGB888(255, 0, 0);
inline constexpr MInt M_COLOR_GREEN = M_RGB888(0, 255, 0);
inline constexpr MInt M_COLOR_BLUE = M_RGB888(0, 0, 255);
inline constexpr MInt M_COLOR_YELLOW = M_RGB888(255, 255, 0);
inline constexpr MInt M_COLOR_CYAN = M_RGB888(0, 255, 255);

// ---------------------------------------------------------------------------------
// Errors (MappGetError)
inline constexpr MInt M_NULL_ERROR = 0;
inline constexpr MInt M_INVALID_ID = 1;         // no object of the kind needed
inline constexpr MInt M_INVALID_PARAM = 2;      // a value out of range or unknown code
inline constexpr MInt M_INVALID_OPERATION = 3;  // not possible in the object's state
inline constexpr MInt M_NO_APPLICATION = 4;     // an allocation without an application
inline constexpr MInt M_FILE_ERROR = 5;         // a file missing, unreadable or unwritable
inline constexpr MInt M_FORMAT_ERROR = 6;       // a file's content is not what it should be
inline constexpr MInt M_INTERNAL_ERROR = 7;     // a failure inside the library
inline constexpr MInt M_INJECTED_ERROR = 8;     // a failure a test asked for

inline constexpr MInt M_CURRENT = 1;           // MappGetError: the calling thread's last error
inline constexpr MInt M_ERROR_MESSAGE_SIZE = 256;

// ---------------------------------------------------------------------------------
// Application
inline constexpr const char* M_SERVER_DEFAULT = "M_DEFAULT";
inline constexpr MInt M_ERROR = 0x40000000;      // MappControl: error printing
inline constexpr MInt M_PRINT_DISABLE = 0;
inline constexpr MInt M_PRINT_ENABLE = 1;

// One application per process: a second MappAlloc while one exists fails.
MId MappAlloc(const char* server, MInt initFlag, MId* appOut);
MInt MappFree(MId app);
MInt MappControl(MInt control, MInt value);
// The calling thread's last error code (0: the last call succeeded); its text, cut to
// textSize - 1 characters, when text is not null.
MInt MappGetError(MInt type, char* text, MInt textSize);

// ---------------------------------------------------------------------------------
// Systems
inline constexpr const char* M_SYSTEM_1394 = "M_SYSTEM_1394";
inline constexpr const char* M_SYSTEM_DEFAULT = "M_DEFAULT";
inline constexpr MInt M_SYSTEM_TYPE = 2014;        // MsysInquire
inline constexpr MInt M_SYSTEM_1394_TYPE = 50;
inline constexpr MInt M_SYSTEM_HOST_TYPE = 1;      // "M_DEFAULT" systems and the host
inline constexpr MInt M_NUMBER = 1010;             // MsysInquire, MdigInquire: the number allocated

// descriptor "M_SYSTEM_1394" or "M_DEFAULT"; number 0..15 (M_DEFAULT: 0).
MId MsysAlloc(const char* descriptor, MInt number, MInt initFlag, MId* systemOut);
MInt MsysFree(MId system);
MInt MsysInquire(MId system, MInt type, void* value);

// ---------------------------------------------------------------------------------
// Digitizers
//
// A digitizer is a simulated camera of its number (0, 1, ...): its sensor, model name,
// format table and camera features come from the camera description of that number
// (camera_description.h), and its pictures from the frame source registered for that
// number (frame_source.h), mid-grey when there is none. Each picture asks the source for
// the source window (offset and size inside the sensor), the gain and the exposure in
// force.
//
// Gain and exposure reach the frame source in the camera's own units, whichever way
// they were set: the gain as written to M_GAIN, "GainRaw" or "Gain"; the exposure
// in shutter units as written to M_SHUTTER, or "ExposureTimeAbs" / 500, or
// "ExposureTimeRaw" * 2000 / 8320359. A new digitizer starts at the description's
// defaults.
inline constexpr const char* M_FORMAT_DEFAULT = "M_DEFAULT";
inline constexpr MInt M_IIDC_INIT = 2148;         // initialisation flag on a 1394 system

// MdigInquire (integer values written as MInt unless said otherwise)
inline constexpr MInt M_SIZE_X = 1536;           // grab width: the source window's width
inline constexpr MInt M_SIZE_Y = 1537;
inline constexpr MInt M_SIZE_BAND = 1005;
inline constexpr MInt M_FORMAT_COUNT = 5181;     // number of formats in the format table
inline constexpr MInt M_FORMAT_NAMES = 7702;     // text: count slots of (size) bytes each;
                                                 // + M_STRING_SIZE: the size of one slot
inline constexpr MInt M_CAMERA_MODEL = 7711;     // text; + M_STRING_SIZE: its size
inline constexpr MInt M_SENSOR_SIZE_X = 1538;    // full sensor size
inline constexpr MInt M_SENSOR_SIZE_Y = 1539;

// MdigControl (value as double); also inquirable (M_GAIN, M_SHUTTER written as double)
inline constexpr MInt M_GAIN = 4019;
inline constexpr MInt M_SHUTTER = 5120;
inline constexpr MInt M_SOURCE_SIZE_X = 4022;
inline constexpr MInt M_SOURCE_SIZE_Y = 4023;
inline constexpr MInt M_SOURCE_OFFSET_X = 4024;
inline constexpr MInt M_SOURCE_OFFSET_Y = 4025;
inline constexpr MInt M_GRAB_TIMEOUT = 6600;     // milliseconds, M_INFINITE
inline constexpr MInt M_EXPOSURE_MODE = 5104;    // M_ENABLE automatic / M_DISABLE

// Camera features by name
inline constexpr MInt M_FEATURE_VALUE = 1;
inline constexpr MInt M_TYPE_DOUBLE = 1;   // value: double
inline constexpr MInt M_TYPE_STRING = 2;   // value: zero-terminated text (inquiry: size with M_STRING_SIZE)
inline constexpr MInt M_TYPE_INT64 = 3;    // value: int64_t
inline constexpr MInt M_TYPE_BOOLEAN = 4;  // value: MInt, 0 false, other true

// Acquisition
inline constexpr MInt M_START = 2;               // MdigProcess operations
inline constexpr MInt M_STOP = 4;
inline constexpr MInt M_MODIFIED_BUFFER = 1;     // hook type of a filled buffer
inline constexpr MInt M_MODIFIED_BUFFER_ID = 1;  // MdigGetHookInfo: the buffer just filled
inline constexpr MInt M_FRAME_INDEX = 2;         // MdigGetHookInfo: the digitizer's frame count

using MDigHookFn = MInt (*)(MInt hookType, MId eventId, void* userData);

// number 0..15 (M_DEFAULT: 0); format "M_DEFAULT" or a name of the format table.
MId MdigAlloc(MId system, MInt number, const char* format, MInt initFlag, MId* digitizerOut);
MInt MdigFree(MId digitizer);
MInt MdigInquire(MId digitizer, MInt type, void* value);
MInt MdigControl(MId digitizer, MInt type, double value);
MInt MdigControlFeature(MId digitizer, MInt operation, const char* name, MInt valueType,
                        const void* value);
MInt MdigInquireFeature(MId digitizer, MInt operation, const char* name, MInt valueType,
                        void* value);
// One picture into the image, on the caller's thread.
MInt MdigGrab(MId digitizer, MId image);
// Pictures into the image on a thread of the library until MdigHalt (no hook).
MInt MdigGrabContinuous(MId digitizer, MId image);
MInt MdigHalt(MId digitizer);
// M_START: a thread of the library fills the buffers in turn and after each picture
// calls hook(M_MODIFIED_BUFFER, eventId, userData); MdigGetHookInfo(eventId, ...) names
// the buffer within the hook. Refused while a process of the digitizer runs.
// M_STOP: the thread takes one last picture after the stop request (the scene as it is
// now), runs the hook for it and ends; the call returns once the thread has ended, so
// no hook of this process runs after it. Called from the process's own hook, M_STOP only
// asks the thread to end after that hook.
MInt MdigProcess(MId digitizer, const MId* buffers, MInt count, MInt operation, MInt flags,
                 MDigHookFn hook, void* userData);
MInt MdigGetHookInfo(MId eventId, MInt type, void* value);

// Focus search. The search moves the lens by calling hook(M_FOCUS_MOVE, position,
// userData) for each position it tries, then grabs a picture into image and judges its
// sharpness (the mean squared 3x3 Laplacian over the whole picture); at the end it
// calls hook(M_FOCUS_BEST, best, userData) and writes the best position to result.
// Each search is two-pass: positions at a stride of a tenth of the range, then every
// position within one stride of the best of those. The range is [minPosition,
// maxPosition], narrowed to startPosition +- maxVariation unless that is M_DEFAULT;
// M_FOCUS_LOCAL narrows it further to startPosition +- a tenth of that range (at least
// 2), M_FOCUS_GLOBAL (or M_DEFAULT) searches all of it. region: M_DEFAULT.
inline constexpr MInt M_FOCUS_GLOBAL = 4194304;
inline constexpr MInt M_FOCUS_LOCAL = 2097152;
inline constexpr MInt M_FOCUS_MOVE = 99;
inline constexpr MInt M_FOCUS_BEST = 100;
using MFocusHookFn = MInt (*)(MInt hookType, MInt position, void* userData);
MInt MdigFocus(MId digitizer, MId image, MId region, MFocusHookFn hook, void* userData,
               MInt minPosition, MInt startPosition, MInt maxPosition, MInt maxVariation,
               MInt operation, MInt* result);

// ---------------------------------------------------------------------------------
// Buffers
inline constexpr MInt M_UNSIGNED = 0;
inline constexpr MInt M_IMAGE = 4;          // attributes, combined by adding
inline constexpr MInt M_GRAB = 8;
inline constexpr MInt M_PROC = 16;
inline constexpr MInt M_DISP = 32;
inline constexpr MInt M_LUT = 0x40000;

// MbufInquire
inline constexpr MInt M_SIZE_BIT = 1007;
inline constexpr MInt M_ATTRIBUTE = 1013;
inline constexpr MInt M_PARENT_ID = 1014;
inline constexpr MInt M_OFFSET_X = 1015;        // a child's offset in its parent
inline constexpr MInt M_OFFSET_Y = 1016;

// Colour data layouts of MbufGetColor / MbufPutColor
inline constexpr MInt M_PLANAR = 1;              // band after band
inline constexpr MInt M_PACKED_RGB24 = 2;        // r, g, b per pixel
inline constexpr MInt M_ALL_BANDS = M_ALL;

// File formats of MbufExport
inline constexpr MInt M_TIFF = 1;
inline constexpr MInt M_BMP = 2;

// type: 8 + M_UNSIGNED (8-bit pixels; the only kind). bands: 1 or 3.
MId MbufAlloc1d(MId system, MInt sizeX, MInt type, MInt attributes, MId* bufferOut);
MId MbufAlloc2d(MId system, MInt sizeX, MInt sizeY, MInt type, MInt attributes, MId* bufferOut);
MId MbufAllocColor(MId system, MInt bands, MInt sizeX, MInt sizeY, MInt type, MInt attributes,
                   MId* bufferOut);
// A rectangle of the parent, entirely inside it.
MId MbufChild2d(MId parent, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, MId* bufferOut);
MInt MbufFree(MId buffer);
MInt MbufInquire(MId buffer, MInt type, void* value);
MInt MbufClear(MId buffer, double colour);
MInt MbufCopy(MId source, MId target);
// Raw pixel data, rows top to bottom, bands one after the other (M_PLANAR).
MInt MbufGet(MId buffer, void* data);
MInt MbufPut(MId buffer, const void* data);
MInt MbufGet2d(MId buffer, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, void* data);
MInt MbufPut2d(MId buffer, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY, const void* data);
MInt MbufGetColor(MId buffer, MInt layout, MInt band, void* data);
MInt MbufPutColor(MId buffer, MInt layout, MInt band, const void* data);
MInt MbufPutColor2d(MId buffer, MInt layout, MInt band, MInt offsetX, MInt offsetY, MInt sizeX,
                    MInt sizeY, const void* data);
// TIFF (lossless) and BMP files; restore allocates a buffer of the file's size and bands,
// load reads into an existing buffer (the overlapping part).
MInt MbufSave(const char* fileName, MId buffer);
MInt MbufExport(const char* fileName, MInt fileFormat, MId buffer);
MId MbufRestore(const char* fileName, MId system, MId* bufferOut);
MInt MbufLoad(const char* fileName, MId buffer);

// Look-up tables are 1-D buffers of 256 entries (M_LUT), one or three bands.
// Entries startIndex..endIndex get a straight ramp from startValue to endValue, rounded.
MInt MgenLutRamp(MId lut, MInt startIndex, double startValue, MInt endIndex, double endValue);
MInt MimLutMap(MId source, MId target, MId lut);

// ---------------------------------------------------------------------------------
// Displays
//
// A display shows one selected image through its look-up table and zoom, with its overlay
// on top: every overlay pixel that is not the transparent colour covers the image. The
// operator program reads the composed picture through display_view.h.
inline constexpr const char* M_DISPLAY_FORMAT_DEFAULT = "M_DEFAULT";
inline constexpr MInt M_WINDOWED = 1;

// MdispControl (M_ENABLE / M_DISABLE), also inquirable
inline constexpr MInt M_OVERLAY = 128;              // the overlay exists (made for the selected image)
inline constexpr MInt M_UPDATE = 3023;              // disabled: the composed picture stays as it was
inline constexpr MInt M_TRANSPARENT_KEY = 3081;     // disabled: the overlay covers the whole image
inline constexpr MInt M_OVERLAY_SHOW = 3199;        // the overlay is shown
// MdispInquire
inline constexpr MInt M_OVERLAY_ID = 1106;          // the overlay buffer (3 bands), or 0
inline constexpr MInt M_TRANSPARENT_COLOR = 16777312;  // the packed transparent colour
inline constexpr MInt M_SELECTED = 1107;            // the selected image, or 0
inline constexpr MInt M_ZOOM_FACTOR_X = 1108;       // written as double
inline constexpr MInt M_ZOOM_FACTOR_Y = 1109;

// The overlay's transparent colour.
inline constexpr MInt M_OVERLAY_KEY_COLOR = M_RGB888(32, 0, 32);

MId MdispAlloc(MId system, MInt number, const char* format, MInt initFlag, MId* displayOut);
MInt MdispFree(MId display);
// image M_NULL shows nothing (deselect).
MInt MdispSelect(MId display, MId image);
MInt MdispSelectWindow(MId display, MId image, const void* window);
MInt MdispControl(MId display, MInt type, double value);
MInt MdispInquire(MId display, MInt type, void* value);
// Factors n > 1 enlarge n times, n < -1 reduce |n| times; -1, 0 and 1 show 1:1.
MInt MdispZoom(MId display, double factorX, double factorY);
// A 256-entry table of one or three bands, copied; M_DEFAULT: none.
MInt MdispLut(MId display, MId lut);

// ---------------------------------------------------------------------------------
// Graphics, with the process's default context M_DEFAULT. Coordinates are pixels of
// the target image, rounded to the nearest pixel; rectangles include both corners.
inline constexpr MInt M_BACKGROUND_MODE = 12;      // MgraControl
inline constexpr MInt M_TRANSPARENT = 16777305;
inline constexpr MInt M_OPAQUE = 16777306;

MInt MgraColor(MId context, double colour);
MInt MgraBackColor(MId context, double colour);
MInt MgraControl(MId context, MInt type, double value);
MInt MgraLine(MId context, MId image, double x1, double y1, double x2, double y2);
MInt MgraRect(MId context, MId image, double left, double top, double right, double bottom);
MInt MgraRectFill(MId context, MId image, double left, double top, double right, double bottom);
MInt MgraDot(MId context, MId image, double x, double y);
// (x, y): the top-left corner of the text.
MInt MgraText(MId context, MId image, double x, double y, const char* text);

// ---------------------------------------------------------------------------------
// Pattern matching: normalized grey-level correlation
//
// Score. At a position and angle, r is the zero-mean normalized correlation coefficient
// between the model's pixels that count (inside the model window, not "don't care",
// known in the source) and the image pixels under them. The score in percent is
// 100 * r * r when r > 0, else 0, taken at the whole pixel nearest the found position
// and at the found angle (rounded to the angle tolerance). Callers compare it with their
// minimum by >=.
//
// Occurrences. The find searches the whole image at angles nominal - negative range ..
// nominal + positive range (only at the nominal angle while the angle search is
// disabled), coarse to fine over an image pyramid. Every local peak whose score
// reaches the model's acceptance (70 unless set) counts as one occurrence; two peaks
// closer than half the model's smaller side are one occurrence, the better one.
// MpatGetNumber gives that count (at most 64); the result keeps the best occurrences,
// as many as it was allocated for and the model's number allows, best first.
//
// Position: the centre of the model window ((width - 1) / 2, (height - 1) / 2 from its
// top-left pixel) as found in the searched image, to a fraction of a pixel (accuracy
// M_LOW: whole pixels). Angle: the model's turn in the image, 0 <= angle < 360.
//
// Rotation. The model window keeps its size and orientation; the model's pixels turn
// about its centre. With M_CIRCULAR_OVERSCAN the model keeps the pixels of the source
// image within the circle around the window, so that turned window corners are filled;
// without it turned-in corners do not count. The angle search refines the angle until
// its step is at most a quarter of M_SEARCH_ANGLE_ACCURACY and then interpolates;
// turned models are made for angles rounded to M_SEARCH_ANGLE_TOLERANCE, with the
// interpolation of M_SEARCH_ANGLE_INTERPOLATION_MODE.
//
// Model files (".mmo"), little-endian:
//   offset  0  8 bytes  magic "IMPATMDL"
//           8  uint32   format version, 1
//          12  uint32   length of the rest of the file up to the checksum, in bytes
//          16  int32    model width, height (1..4096); patch width, height (1..8192);
//                       window offset x, y in the patch; model type; speed; accuracy;
//                       number of occurrences (1..64 or M_ALL); angle search mode
//                       (M_ENABLE / M_DISABLE); interpolation mode  (12 values)
//          64  double   acceptance (0..100); nominal angle (0..360); negative and
//                       positive range (0..180); angle accuracy (> 0 .. 180);
//                       angle tolerance (> 0 .. 180)  (6 values)
//         112  uint8    patch pixels, patch width * height, rows top to bottom
//              uint8    the patch's pixels that count, 255 or 0, same layout
//              uint32   CRC-32 (IEEE) of every byte before it
// A restore checks all of it (magic, version, length, ranges, finite values, checksum)
// and refuses any file that does not pass, allocating nothing.
inline constexpr MInt M_NORMALIZED = 0x00000002;
inline constexpr MInt M_CIRCULAR_OVERSCAN = 0x00010000;

inline constexpr MInt M_LOW = 1;            // speed and accuracy levels
inline constexpr MInt M_MEDIUM = 2;
inline constexpr MInt M_HIGH = 3;
inline constexpr MInt M_VERY_HIGH = 4;

// MpatSetAngle
inline constexpr MInt M_SEARCH_ANGLE_MODE = 0x0800;                // M_ENABLE / M_DISABLE
inline constexpr MInt M_SEARCH_ANGLE = 0x0801;                     // nominal
inline constexpr MInt M_SEARCH_ANGLE_DELTA_NEG = 0x0802;
inline constexpr MInt M_SEARCH_ANGLE_DELTA_POS = 0x0803;
inline constexpr MInt M_SEARCH_ANGLE_ACCURACY = 0x0804;
inline constexpr MInt M_SEARCH_ANGLE_TOLERANCE = 0x0805;
inline constexpr MInt M_SEARCH_ANGLE_INTERPOLATION_MODE = 0x0806;
inline constexpr MInt M_NEAREST_NEIGHBOR = 1;
inline constexpr MInt M_BILINEAR = 8;

// MpatInquire on a model (written as double unless said): the angle codes above and
inline constexpr MInt M_MODEL_SIZE_X = 0x0810;      // MInt
inline constexpr MInt M_MODEL_SIZE_Y = 0x0811;      // MInt
inline constexpr MInt M_MODEL_TYPE = 0x0812;        // MInt
inline constexpr MInt M_ACCEPTANCE = 0x0813;
inline constexpr MInt M_SPEED = 0x0814;             // MInt
inline constexpr MInt M_ACCURACY = 0x0815;          // MInt
inline constexpr MInt M_NUMBER_OF_OCCURRENCES = 0x0816;  // MInt
inline constexpr MInt M_DONT_CARE_COUNT = 0x0817;   // MInt: pixels of the window that do not count

// MpatGetResult (one double per kept occurrence)
inline constexpr MInt M_POSITION_X = 0x0820;
inline constexpr MInt M_POSITION_Y = 0x0821;
inline constexpr MInt M_ANGLE = 0x0822;
inline constexpr MInt M_SCORE = 0x0823;

// MpatDraw
inline constexpr MInt M_DRAW_IMAGE = 0x0001;        // the model's pixels, window at (0, 0)
inline constexpr MInt M_DRAW_DONT_CARE = 0x80FF;    // its "don't care" pixels, in the colour
inline constexpr MInt M_DRAW_BOX = 0x0002;          // results: each kept occurrence's window
inline constexpr MInt M_DRAW_POSITION = 0x0003;     // results: a cross at each position

MId MpatAllocModel(MId system, MId image, MInt offsetX, MInt offsetY, MInt sizeX, MInt sizeY,
                   MInt modelType, MId* modelOut);
// entries: occurrences kept (1..64; M_DEFAULT 16).
MId MpatAllocResult(MId system, MInt entries, MId* resultOut);
MInt MpatFree(MId modelOrResult);
// Model pixels under the image's pixels of that value stop counting; the image's top-left
// pixel lies on model pixel (offsetX, offsetY).
MInt MpatSetDontCare(MId model, MId image, MInt offsetX, MInt offsetY, MInt value);
MInt MpatSetSpeed(MId model, MInt level);
MInt MpatSetAccuracy(MId model, MInt level);
MInt MpatSetAcceptance(MId model, double percent);
MInt MpatSetNumber(MId model, MInt occurrences);
MInt MpatSetAngle(MId model, MInt type, double value);
MInt MpatInquire(MId model, MInt type, void* value);
// Builds the model's search data now (a find builds it when needed). image may be M_NULL.
MInt MpatPreprocModel(MId image, MId model, MInt flags);
MInt MpatFindModel(MId image, MId model, MId result);
MInt MpatGetNumber(MId result, MInt* count);
MInt MpatGetResult(MId result, MInt type, double* values);
MInt MpatSave(const char* fileName, MId model);
MId MpatRestore(MId system, const char* fileName, MId* modelOut);
// index: the occurrence (results) or M_DEFAULT (all kept occurrences).
MInt MpatDraw(MId context, MId modelOrResult, MId image, MInt operation, MInt index, MInt control);

// ---------------------------------------------------------------------------------
// Blob analysis
//
// Blobs are the 8-connected groups of foreground pixels (M_NONZERO unless
// M_FOREGROUND_VALUE says M_ZERO), or all foreground pixels as one blob with
// M_BLOB_IDENTIFICATION = M_WHOLE_IMAGE. Every feature is calculated for every blob;
// the feature list names what the caller reads. Area: pixel count. Centre of gravity:
// mean pixel position. Principal-axis angle: of the axis of least second moment,
// 0 <= angle < 180. Perimeter: the length of the blob's boundaries (outer and holes)
// traced through the centres of its border pixels, steps of 1 and sqrt(2).
// Results list the included blobs in the order of their top-left-most pixel.
inline constexpr MInt M_AREA = 2;
inline constexpr MInt M_PERIMETER = 3;
inline constexpr MInt M_CENTER_OF_GRAVITY = 259;     // both of:
inline constexpr MInt M_CENTER_OF_GRAVITY_X = 34;
inline constexpr MInt M_CENTER_OF_GRAVITY_Y = 35;
inline constexpr MInt M_AXIS_PRINCIPAL_ANGLE = 44;
inline constexpr MInt M_BOX_X_MIN = 6;
inline constexpr MInt M_BOX_Y_MIN = 7;
inline constexpr MInt M_BOX_X_MAX = 8;
inline constexpr MInt M_BOX_Y_MAX = 9;
inline constexpr MInt M_LABEL_VALUE = 1;
// Result types: the feature in the low 32 bits; M_TYPE_LONG reads int32_t values
// (rounded), otherwise doubles.
inline constexpr MInt M_TYPE_LONG = MInt{0x30} << 32;

// MblobControl
inline constexpr MInt M_BLOB_IDENTIFICATION = 2;
inline constexpr MInt M_INDIVIDUAL = 0;
inline constexpr MInt M_WHOLE_IMAGE = 1;
inline constexpr MInt M_FOREGROUND_VALUE = 4;
inline constexpr MInt M_ZERO = 256;
inline constexpr MInt M_NONZERO = 128;

// MblobSelect operations and conditions
inline constexpr MInt M_INCLUDE = 1;
inline constexpr MInt M_EXCLUDE = 2;
inline constexpr MInt M_INCLUDE_ONLY = 3;
inline constexpr MInt M_EXCLUDE_ONLY = 4;
inline constexpr MInt M_EQUAL = 3;
inline constexpr MInt M_NOT_EQUAL = 4;
inline constexpr MInt M_GREATER = 5;
inline constexpr MInt M_LESS = 6;
inline constexpr MInt M_GREATER_OR_EQUAL = 7;
inline constexpr MInt M_LESS_OR_EQUAL = 8;
inline constexpr MInt M_IN_RANGE = 9;
inline constexpr MInt M_OUT_RANGE = 10;

// MblobDraw
inline constexpr MInt M_DRAW_BLOBS = 1;
inline constexpr MInt M_DRAW_BLOBS_CONTOUR = 2;
inline constexpr MInt M_DRAW_CENTER_OF_GRAVITY = 3;
inline constexpr MInt M_INCLUDED_BLOBS = 1;
inline constexpr MInt M_EXCLUDED_BLOBS = 2;

// MblobReconstruct
inline constexpr MInt M_FILL_HOLES = 1;           // background not reaching the border becomes foreground
inline constexpr MInt M_ERASE_BORDER_BLOBS = 2;   // blobs touching the border become background

MId MblobAllocFeatureList(MId system, MId* featureListOut);
MId MblobAllocResult(MId system, MId* resultOut);
MInt MblobFree(MId featureListOrResult);
MInt MblobSelectFeature(MId featureList, MInt feature);
MInt MblobControl(MId result, MInt type, double value);
MInt MblobCalculate(MId binaryImage, MId greyImage, MId featureList, MId result);
MInt MblobSelect(MId result, MInt operation, MInt feature, MInt condition, double low, double high);
MInt MblobGetNumber(MId result, MInt* count);
MInt MblobGetResult(MId result, MInt type, void* values);
MInt MblobDraw(MId context, MId result, MId image, MInt operation, MInt blobs, MInt control);
// foreground: M_ZERO, M_NONZERO or M_DEFAULT (M_NONZERO). The result is binary: foreground
// 0 (M_ZERO) or 255, background the other. seed: M_NULL.
MInt MblobReconstruct(MId source, MId target, MId seed, MInt operation, MInt foreground);

// ---------------------------------------------------------------------------------
// Image processing (source and target may be the same buffer or overlap)
inline constexpr MInt M_SMOOTH = 9437184;       // 3x3 binomial smoothing, edges replicated
inline constexpr MInt M_BINARY = 1;
inline constexpr MInt M_GRAYSCALE = 2;

MInt MimConvolve(MId source, MId target, MInt kernel);
// condition M_GREATER_OR_EQUAL (and the other comparisons, M_IN_RANGE, M_OUT_RANGE):
// pixels meeting it become 255, others 0. low M_DEFAULT: the automatic threshold, the
// lowest grey level of the upper class that Otsu's method divides the histogram into.
MInt MimBinarize(MId source, MId target, MInt condition, double low, double high);
// 3x3 square element; M_BINARY treats non-zero as 255. Pixels outside the image never
// count as foreground for dilation nor as background for erosion.
MInt MimErode(MId source, MId target, MInt iterations, MInt mode);
MInt MimDilate(MId source, MId target, MInt iterations, MInt mode);
MInt MimOpen(MId source, MId target, MInt iterations, MInt mode);
MInt MimClose(MId source, MId target, MInt iterations, MInt mode);

// ---------------------------------------------------------------------------------
// Measurement: stripe and edge markers
//
// The box's pixels are averaged across the measuring direction into a profile; edges are
// the extremes of its central derivative of at least M_EDGE_THRESHOLD grey levels, placed
// to a fraction of a pixel. An edge marker keeps the strongest edge (of the polarity asked);
// a stripe marker the strongest edge of each polarity (of the polarities asked), in scan
// order. Orientation M_VERTICAL measures across vertical edges (scans along x),
// M_HORIZONTAL across horizontal ones (along y).
inline constexpr MInt M_STRIPE = 1;
inline constexpr MInt M_EDGE = 2;

// MmeasSetMarker
inline constexpr MInt M_BOX_ORIGIN = 1;        // x, y
inline constexpr MInt M_BOX_SIZE = 2;          // width, height
inline constexpr MInt M_ORIENTATION = 3;       // M_VERTICAL or M_HORIZONTAL
inline constexpr MInt M_POLARITY = 4;          // first edge, second edge: M_POSITIVE, M_NEGATIVE, M_ANY
inline constexpr MInt M_EDGE_THRESHOLD = 5;    // grey levels per pixel (default 5)
inline constexpr MInt M_VERTICAL = 1;
inline constexpr MInt M_HORIZONTAL = 2;
inline constexpr MInt M_POSITIVE = 1;          // dark to bright in scan order
inline constexpr MInt M_NEGATIVE = 2;
inline constexpr MInt M_ANY = 3;

// MmeasGetResult
inline constexpr MInt M_VALID_FLAG = 10;       // 1 when the last find found the marker
inline constexpr MInt M_STRIPE_WIDTH = 11;
inline constexpr MInt M_POSITION = 12;         // stripe centre or edge: x, y
inline constexpr MInt M_EDGE_FIRST = 0x100;    // added to M_POSITION: the stripe's first edge
inline constexpr MInt M_EDGE_SECOND = 0x200;   // ... its second edge
inline constexpr MInt M_EDGE_STRENGTH = 13;    // the edge's derivative (stripe: the weaker)

MId MmeasAllocMarker(MId system, MInt markerType, MInt flags, MId* markerOut);
MInt MmeasFree(MId marker);
MInt MmeasSetMarker(MId marker, MInt type, double first, double second);
MInt MmeasFindMarker(MId context, MId image, MId marker, MInt mode);
MInt MmeasGetResult(MId marker, MInt type, double* first, double* second);
