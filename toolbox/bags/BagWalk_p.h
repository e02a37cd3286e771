// BagWalk_p.h - a bag and its children visited depth first, with a stack of
// the walk's own: bags built in code nest as deep as memory allows, and a
// writer that recursed would run out of thread stack long before.
#pragma once

#include <cstdint>
#include <vector>

#include "VBagArray.h"
#include "VValueBag.h"

namespace qurn {

enum class BagStep {
    kStop,  // end the walk: the visitor failed
    kSkip,  // the bag is done (or was passed over); its children are not visited
    kEnter, // visit the bag's element lists, then close it
};

// The visitor answers:
//   BagStep OpenBag(const VValueBag* inBag, int32_t inDepth)
//       a bag of a list (null where a list holds none) at its depth: the
//       walk's first bag is at 0, the bags of a list walked alone at 1;
//   bool OpenList(const VValueBag& inBag, int32_t inName, const VBagArray* inList,
//                 int32_t& outFirst, int32_t& outLast)
//       the list of the bag's element name at 1-based index inName (null for
//       a name kept without a list); the visitor sets the positions to visit,
//       none when outFirst > outLast; false ends the walk;
//   void CloseList()             after the list's bags;
//   void CloseBag(const VValueBag& inBag)   after the lists of an entered bag.
class BagWalk {
public:
    template <class Visitor>
    static bool Bag(const VValueBag& inBag, Visitor& ioVisitor)
    {
        std::vector<Frame> stack;
        switch (ioVisitor.OpenBag(&inBag, 0)) {
        case BagStep::kStop: return false;
        case BagStep::kSkip: return true;
        case BagStep::kEnter: break;
        }
        stack.push_back(Frame{&inBag, nullptr, 0, 1, 0, 0, false});
        return _Walk(stack, ioVisitor);
    }

    // The bags of a list already opened by the caller, at depth 1 and up;
    // the visitor's CloseList ends it.
    template <class Visitor>
    static bool List(const VBagArray& inList, int32_t inFirst, int32_t inLast, Visitor& ioVisitor)
    {
        std::vector<Frame> stack;
        stack.push_back(Frame{nullptr, &inList, 0, inFirst, inLast, 0, true});
        return _Walk(stack, ioVisitor);
    }

private:
    struct Frame {
        const VValueBag* fBag;  // null for a list walked alone
        const VBagArray* fList; // the list being visited
        int32_t fName;          // its element name's index, 0 before the first
        int32_t fNext;          // the next position to visit in it
        int32_t fLast;
        int32_t fDepth; // the bag's
        bool fListOpen;
    };

    template <class Visitor>
    static bool _Walk(std::vector<Frame>& ioStack, Visitor& ioVisitor)
    {
        while (!ioStack.empty()) {
            Frame& frame = ioStack.back();
            if (frame.fListOpen && frame.fList != nullptr && frame.fNext <= frame.fLast) {
                const VValueBag* child = frame.fList->GetNth(frame.fNext++);
                const int32_t depth = frame.fDepth + 1;
                switch (ioVisitor.OpenBag(child, depth)) {
                case BagStep::kStop: return false;
                case BagStep::kSkip: break;
                case BagStep::kEnter: ioStack.push_back(Frame{child, nullptr, 0, 1, 0, depth, false}); break;
                }
                continue;
            }
            if (frame.fListOpen) {
                ioVisitor.CloseList();
                frame.fListOpen = false;
            }
            if (frame.fBag == nullptr || frame.fName >= frame.fBag->GetElementNamesCount()) {
                if (frame.fBag != nullptr)
                    ioVisitor.CloseBag(*frame.fBag);
                ioStack.pop_back();
                continue;
            }
            ++frame.fName;
            frame.fList = frame.fBag->GetNthElementName(frame.fName, nullptr);
            frame.fNext = 1;
            frame.fLast = 0;
            if (!ioVisitor.OpenList(*frame.fBag, frame.fName, frame.fList, frame.fNext, frame.fLast))
                return false;
            frame.fListOpen = true;
        }
        return true;
    }
};

} // namespace qurn
