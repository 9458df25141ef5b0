/*
 * Asks Douyin's JSON doors about a room or a user and turns each answer into the step the caller's
 * cycle takes next. Both ask functions pass over a door that the shared health memory marks as
 * skipped, and run each answer through stepOf, which also sets the caller's probe.blocked when a
 * door refuses. They dereference options.doors unchecked, so call them only after doorsOpen has
 * returned true.
 */
#include "core/detector/door_probe.h"

#include "core/log/logger.h"
#include "core/service/douyin/doors/profile.h"
#include "core/service/douyin/doors/reflow.h"
#include "core/service/douyin/doors/web_enter.h"

namespace ombrix {

namespace {

using Verdict = douyin::DoorAnswer::Verdict;

douyin::DoorCall callOf(const WatchProbeOptions& options, const utils::CancelToken& cancel) {
  return {*options.doors, options.budget, cancel, options.signedGet, options.onReadGranted, options.curlProxy()};
}

DoorStep stepOf(douyin::Door door, const douyin::DoorAnswer& answer, const utils::CancelToken& cancel,
                WatchProbe& probe) {
  DoorStep step;
  step.door = door;
  switch (answer.verdict) {
    case Verdict::kRoom:
      step.next = DoorStep::Next::kAnswered;
      step.room = answer.room;
      return step;
    case Verdict::kBlocked:
      probe.blocked = true;
      step.next = DoorStep::Next::kStop;
      return step;
    case Verdict::kNotFound:
      OLOG("⚠️ {} 说没有这个直播间或用户（{}），改用下一种方式", douyin::doorName(door), answer.why);
      break;
    // Without an answer the cycle normally goes on to the next door, but after a cancellation that
    // door would be asked with the same cancelled token, so the cycle stops here.
    case Verdict::kNoAnswer:
      if (cancel.isCancelled()) step.next = DoorStep::Next::kStop;
      break;
    default:  // broken: the doors' health has said so
      break;
  }
  return step;
}

}  // namespace

bool doorsOpen(const WatchProbeOptions& options) {
  return options.doors != nullptr;
}

DoorStep askRoomDoor(const std::string& webRid, const utils::CancelToken& cancel, const WatchProbeOptions& options,
                     WatchProbe& probe) {
  // A default DoorStep has next = kOn, so an empty webRid or a skipped door looks to the caller
  // like a door that did not tell.
  if (webRid.empty() || options.doors->health().skipped(douyin::Door::kWebEnter)) return {};
  OLOG("🔍 使用web/enter检测直播间状态: {}", webRid);
  return stepOf(douyin::Door::kWebEnter, douyin::askWebEnter(webRid, callOf(options, cancel)), cancel, probe);
}

DoorStep askUserDoors(const std::string& secUid, const utils::CancelToken& cancel, const WatchProbeOptions& options,
                      WatchProbe& probe) {
  for (douyin::Door door : {douyin::Door::kProfile, douyin::Door::kReflow}) {
    if (options.doors->health().skipped(door)) continue;
    OLOG("🔍 使用{}检测用户直播状态: {}", douyin::doorName(door), secUid);
    douyin::DoorAnswer answer = door == douyin::Door::kProfile ? douyin::askProfile(secUid, callOf(options, cancel))
                                                               : douyin::askReflow(secUid, callOf(options, cancel));
    DoorStep step = stepOf(door, answer, cancel, probe);
    // A room or a block from the profile door returns here, so reflow is asked only when profile
    // was skipped or left the step at kOn.
    if (step.next != DoorStep::Next::kOn) return step;
  }
  return {};
}

}  // namespace ombrix
