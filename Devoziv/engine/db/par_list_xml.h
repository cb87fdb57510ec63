#pragma once
// The XML form of a parameter list, as the machine set-up file and the machine-parameter
// export hold it:
//
//     <GeneralParList>
//       <Param ParName="Bond Force" ParValue="50"/>
//       ...
//     </GeneralParList>
//
// One element per list, named by its owner, a child of the owner's element; one "Param"
// per parameter in list order with exactly the attributes "ParName" and "ParValue" (the
// value as text in system units). Type, units, choices and flags are not written.

#include <memory>
#include <string>

namespace pugi {
class xml_node;
}
namespace engine {
class EngineError;
}
class ParList;

namespace parxml {

// Element and attribute names of the format.
inline constexpr const char* kGeneralParList = "GeneralParList";
inline constexpr const char* kFlipStationParList = "FlipStationParList";
inline constexpr const char* kFluxStationParList = "FluxStationParList";
inline constexpr const char* kBonderStationParList = "BonderStationParList";
inline constexpr const char* kParam = "Param";
inline constexpr const char* kParName = "ParName";
inline constexpr const char* kParValue = "ParValue";

}  // namespace parxml

// Appends the list element listName to owner with one "Param" per parameter, in list
// order. 1, or 0 when owner is not an element.
int exportParListToXML(ParList& list, pugi::xml_node owner, const char* listName);

// Reads the first child element listName of owner into the list. Each "Param" is read by
// position, as the format is written: its first attribute is the name, its second the
// value, set with Parameter::setValString. Names the list does not hold are skipped.
//
// The whole element is checked before anything is set. It is refused, and no parameter
// changes, when the element is missing, when a "Param" does not have "ParName" and
// "ParValue" as its first two attributes (a reordered or foreign file would otherwise set
// the wrong values), or when a value does not suit its parameter's type. The refusal is an
// EngineError (code 1001, reported), handed back through err when given. Returns 1 when
// the values were set, 0 when refused. Nothing is stored. Each skipped name is logged as a
// warning.
int importParListFromXML(ParList& list, const pugi::xml_node& owner, const char* listName,
                         std::unique_ptr<engine::EngineError>* err = nullptr);

// The checks of importParListFromXML alone: true when the import would take the element;
// otherwise false with the list's name and the reason in why. Sets and reports nothing.
bool checkParListXML(ParList& list, const pugi::xml_node& owner, const char* listName,
                     std::string* why = nullptr);
