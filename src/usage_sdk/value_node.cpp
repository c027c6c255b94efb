/*
 * Fills each ValueNode through the private tagged constructor, setting only the member its type
 * uses. Each accessor checks the tag before reading the union. A read of the wrong type therefore
 * returns the zero value rather than reinterpreting another member's bytes.
 */
#include "usage_sdk/value_node.h"

#include <utility>

#include "usage_sdk/object_node.h"

namespace usage_analytics {

ValueNode ValueNode::number(double value) {
    ValueNode node(ValueType::Number);
    node.slot_.number = value;
    return node;
}

ValueNode ValueNode::integer(std::int64_t value) {
    ValueNode node(ValueType::Integer);
    node.slot_.integer = value;
    return node;
}

ValueNode ValueNode::string(std::string value) {
    ValueNode node(ValueType::String);
    node.text_ = std::move(value);
    return node;
}

ValueNode ValueNode::list(std::vector<std::string> values) {
    ValueNode node(ValueType::List);
    node.list_ = std::move(values);
    return node;
}

ValueNode ValueNode::dateTime(std::int64_t seconds, std::int32_t milliseconds) {
    ValueNode node(ValueType::DateTime);
    // The seconds share the union member with Integer, but integerValue() still gives 0 for a
    // date-time because the tag differs.
    node.slot_.integer = seconds;
    node.milliseconds_ = milliseconds;
    return node;
}

ValueNode ValueNode::boolean(bool value) {
    ValueNode node(ValueType::Boolean);
    node.slot_.boolean = value;
    return node;
}

ValueNode ValueNode::object(const utils::ObjectNode& value) {
    ValueNode node(ValueType::Object);
    // A plain ObjectNode copy: a PropertiesNode argument keeps its members, nothing else.
    node.object_ = std::make_shared<const utils::ObjectNode>(value);
    return node;
}

double ValueNode::numberValue() const {
    return type_ == ValueType::Number ? slot_.number : 0.0;
}

std::int64_t ValueNode::integerValue() const {
    return type_ == ValueType::Integer ? slot_.integer : 0;
}

bool ValueNode::booleanValue() const {
    // False for any other type, as well as for a Boolean holding false.
    return type_ == ValueType::Boolean && slot_.boolean;
}

std::int64_t ValueNode::seconds() const {
    return type_ == ValueType::DateTime ? slot_.integer : 0;
}

std::int32_t ValueNode::milliseconds() const {
    // Stored as given; nothing here limits it to 0..999.
    return type_ == ValueType::DateTime ? milliseconds_ : 0;
}

}  // namespace usage_analytics
