// What the header shows for an account that may lack a person's name.
export function displayName(user) {
  return user?.real_name || user?.username || ''
}

export function avatarInitial(user) {
  const name = displayName(user)
  return name ? Array.from(name)[0] : '用'
}
