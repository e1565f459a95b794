/*
 * Defines the two case lists as plain functions over the allCases template.
 */
#include "operations/OperationEnums.h"

namespace dozi {

std::vector<OperationKind> allOperationKinds() { return allCases<OperationKind>(); }
std::vector<CollisionPolicy> allCollisionPolicies() { return allCases<CollisionPolicy>(); }

} // namespace dozi
