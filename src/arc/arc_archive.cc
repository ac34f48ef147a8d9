namespace netbaler {}  // namespace netbaler
